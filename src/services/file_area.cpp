#include "services/file_area.h"

#include <limits>

#include "base/dos_text.h"
#include "base/mail_names.h"
#include "config/pinned_dirs.h"
#include "dos/dos_names.h"
#include "dos/dosfs.h"
#include "input/caller_io.h"
#include "log/paths.h"
#include "machine/machine.h"
#include "services/menus.h"
#include "state/host_state.h"

namespace {

// The refusal reasons of change_to_path, and what the caller is told.
enum ChangeRefusal {
  kNone = 0,
  kBadDrive = 1,
  kNoDrive = 2,
  kNoPath = 3,
  kNotFound = 4,
  kForbidden = 5,
};

void tell_refusal(HostState& hs, int code) {
  say_newlines(hs, 2, 1);
  switch (code) {
    case kBadDrive: say(hs, "\t\t\tInvalid Drive specification!"); break;
    case kNoDrive: say(hs, "\t\t\t\tUnable to access drive!"); break;
    case kNoPath: say(hs, "\t\t\tUnable to access path!"); break;
    default:
      // A missing directory and a forbidden one look the same to a caller.
      say(hs, "\tInsufficient security or path not found");
      break;
  }
  say_newlines(hs, 2, 0);
}

}  // namespace

std::int16_t caller_level(const HostState& hs) {
  if (hs.session.current_user < 0 || hs.session.current_user >= static_cast<std::int16_t>(hs.tables.users.size()))
    return -1;
  return hs.tables.users[static_cast<std::size_t>(hs.session.current_user)].level;
}

namespace {

// The level a rule asks when none does: every caller passes, even with no
// account logged on.
constexpr std::int16_t kEveryCaller = std::numeric_limits<std::int16_t>::min();

// The level the drive rule of a letter asks.
std::int16_t drive_level(const HostState& hs, char letter) {
  if (hs.tables.access_count < 0) return kEveryCaller;
  for (int i = 0; i <= hs.tables.access_count && i < kMaxAccessRules; ++i) {
    const AccessRule& rule = hs.tables.access_rules[static_cast<std::size_t>(i)];
    if (rule.path.size() == 2 && ascii_upper(rule.path[0]) == letter) return rule.level;
  }
  return kEveryCaller;
}

// host lies in dir or below it.
bool host_inside(std::string_view host, std::string_view dir) {
  if (dir.empty() || host.compare(0, dir.size(), dir) != 0) return false;
  return host.size() == dir.size() || host[dir.size()] == '/' || dir == "/";
}

// The level a caller needs to be in a directory: host is where it really
// lies, spelling the DOS path it was reached by (empty when it was not
// reached by a path of its own). Rules are matched by where their
// directory lies.
std::int16_t directory_level(HostState& hs, std::string_view host, std::string_view spelling) {
  const dos::Fs& fs = *hs.machine->fs;
  if (host == pinned_dir(fs, hs.settings.startup_dir.view(), &hs.settings.startup_host_dir)) return kEveryCaller;
  const std::string_view root = hs.settings.personal_root.view();
  if (!root.empty()) {
    // The root's spelling is a prefix test as it always was (C:\PERS covers
    // C:\PERSONAL too); where it lies covers every path that leads into it.
    const bool by_name = starts_with_folded(spelling, root);
    if (by_name || host_inside(host, pinned_dir(fs, root, &hs.settings.personal_root_host_dir)))
      return hs.settings.sysop_level;
  }
  for (int i = 0; i <= hs.tables.access_count && i < kMaxAccessRules; ++i) {
    AccessRule& rule = hs.tables.access_rules[static_cast<std::size_t>(i)];
    if (rule.path.size() <= 2) continue;  // a drive rule
    if (pinned_dir(fs, rule.path.view(), &rule.host_dir) == host) return rule.level;
  }
  if (hs.settings.default_access_level >= 0) return hs.settings.default_access_level;
  return kEveryCaller;
}

bool directory_allowed(HostState& hs, std::string_view host, std::string_view spelling) {
  return caller_level(hs) >= directory_level(hs, host, spelling);
}

}  // namespace

std::int16_t check_drive_access(HostState& hs, char letter) {
  return caller_level(hs) >= drive_level(hs, letter) ? 1 : -1;
}

std::optional<std::int16_t> lowest_level_reaching(HostState& hs, std::string_view dos_dir) {
  const dos::Fs& fs = *hs.machine->fs;
  const std::optional<std::string> host = fs.is_directory(dos_dir) ? fs.host_path(dos_dir) : std::nullopt;
  if (!host) return std::nullopt;
  if (*host == pinned_dir(fs, hs.settings.startup_dir.view(), &hs.settings.startup_host_dir)) return 0;
  // Anywhere else a caller comes only by C, and onto another drive than
  // the start-up directory's only past that drive's rule.
  if (hs.settings.chdir_level > 10) return std::nullopt;
  std::int16_t level = std::max(directory_level(hs, *host, dos_dir), hs.settings.chdir_level);
  const char letter = ascii_upper(dos_dir.empty() ? '\0' : dos_dir[0]);
  if (hs.settings.startup_dir.empty() || letter != ascii_upper(hs.settings.startup_dir[0])) {
    level = std::max(level, drive_level(hs, letter));
  }
  return std::max<std::int16_t>(level, 0);
}

std::int16_t check_directory_access(HostState& hs, std::string_view back_to) {
  dos::Fs& fs = *hs.machine->fs;
  const std::string dir = fs.current_dir();
  const auto host = fs.host_path(dir);
  if (host && directory_allowed(hs, *host, dir)) return 1;
  fs.change_dir(back_to);
  return -1;
}

std::unique_ptr<dos::File> open_in_reach(HostState& hs, std::string_view name, dos::FileKind kind) {
  dos::Fs& fs = *hs.machine->fs;
  const auto host = fs.host_path(name);
  const auto here = fs.host_path(fs.current_dir());
  if (!host || !here) return nullptr;
  // A link may lead to a file of another directory: that directory must be
  // open to the caller as if they stood in it.
  const std::string_view dir = std::string_view(*host).substr(0, host->rfind('/'));
  if (dir != *here && !directory_allowed(hs, dir.empty() ? "/" : dir, {})) return nullptr;
  return fs.open(name, dos::OpenMode::kRead, kind);
}

std::int16_t change_to_path(HostState& hs, std::string_view path) {
  dos::Fs& fs = *hs.machine->fs;
  int code = kNone;
  const bool names_drive = path.size() >= 2 && path[1] == ':';
  // Where the caller stands, for a refusal to leave everything there.
  const int drive_before = fs.current_drive();
  const std::string dir_before = fs.current_dir();

  if (names_drive) {
    const char letter = ascii_upper(path[0]);
    if (letter < 'A' || letter > 'Z') {
      code = kBadDrive;
    } else if (hs.tables.access_count >= 0 && check_drive_access(hs, letter) == -1) {
      code = kForbidden;
    } else {
      const int drive = letter - 'A';
      fs.select_drive(drive);
      if (fs.current_drive() != drive) {
        code = kNoDrive;
      } else {
        // What that drive's current directory was, so that a refusal leaves
        // the drive as it found it, not only the caller's own drive.
        const std::string before = fs.current_dir(drive);
        if (path.size() > 2 && !fs.change_dir(path)) {
          code = kNoPath;
        } else if (check_directory_access(hs, dir_before) == -1) {
          code = kForbidden;
          fs.change_dir(before);
        }
      }
    }
    if (code != kNone) fs.select_drive(drive_before);
  } else if (!fs.change_dir(path)) {
    code = kNotFound;
  } else if (check_directory_access(hs, dir_before) == -1) {
    code = kForbidden;
  }

  if (code != kNone) {
    tell_refusal(hs, code);
    return -1;
  }
  return 0;
}

std::int16_t is_illegal_name(HostState& hs, std::string_view name) {
  const bool illegal = name.empty() || name.size() > 12 || name.find_first_of(":\\/<>|") != std::string_view::npos;
  if (!illegal) return 0;
  say_newlines(hs, 1, 1);
  say(hs, "\tIllegal path/filename!");
  say_newlines(hs, 2, 0);
  press_enter_unless_expert(hs, 120000);
  return 1;
}

bool is_operator_file(const HostState& hs, std::string_view name) {
  // A name that is no plain DOS name names no file of the current
  // directory (and a path was refused before this is asked).
  const std::optional<std::string> dos_name = dos::normalize_component(name, false);
  if (!dos_name || *dos_name == "." || *dos_name == "..") return false;
  // The host's own files beside the three: the call in progress, the names
  // the log merge once kept in the boot directory, and the virtual modem's
  // record of calls (callers' addresses) where the drawn screen puts it.
  for (std::string_view f : {std::string_view("CORVALEN.CFG"), kLogName, std::string_view("CVREMOTE.BAT"),
                             kTempLogName, kMergeNewName, kMergeDoneName, std::string_view("CALLS.LOG")}) {
    if (*dos_name == f) return true;
  }
  // A caller who reads a mail file reads another's mail; one who writes
  // one forges a whole file of messages.
  dos::Fs& fs = *hs.machine->fs;
  const dos::Fs::ListingHold hold(fs);
  const std::optional<std::string> named = fs.host_path(name);
  if (!named) return false;
  auto leads_there = [&](std::string_view base) {
    const std::optional<std::string> mail =
        fs.host_path(dos_path_join(hs.boot_dir.view(), std::string(base) + std::string(kMailExtension)));
    return mail && *mail == *named;
  };
  if (leads_there(kPublicMailName) || leads_there(kCommentsMailName)) return true;
  for (std::int16_t i = 0; i < hs.tables.user_count && i < static_cast<std::int16_t>(hs.tables.users.size()); ++i) {
    if (leads_there(hs.tables.users[static_cast<std::size_t>(i)].mail_name.view())) return true;
  }
  // The batch files of the external protocols run as the host: one a caller
  // could write, absent or not, is a program a caller runs.
  auto batch_there = [&](std::string_view batch) {
    if (batch.empty()) return false;
    const std::optional<std::string> file = fs.host_path(dos_path_join(hs.boot_dir.view(), batch) + ".BAT");
    return file && *file == *named;
  };
  for (std::int16_t i = 0; i <= hs.tables.protocol_count && i < static_cast<std::int16_t>(hs.tables.protocols.size());
       ++i) {
    const ExternalProtocol& p = hs.tables.protocols[static_cast<std::size_t>(i)];
    if (batch_there(p.download_batch.view()) || batch_there(p.upload_batch.view())) return true;
  }
  return false;
}
