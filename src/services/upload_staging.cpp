#include "services/upload_staging.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/dos_text.h"
#include "dos/dos_names.h"
#include "dos/dosfs.h"
#include "log/entries.h"
#include "log/log.h"
#include "machine/machine.h"
#include "services/external_protocol.h"
#include "services/file_area.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

// Longest staged name written to the log; a sender's names can be long.
constexpr std::size_t kLoggedNameChars = 64;

std::string target_path(const UploadStaging& s) { return dos_path_join(s.dos_dir, s.name); }

// The name the file gets in its directory (the 8.3 form of what was typed),
// or nothing when the typed name cannot be a file's DOS name.
std::optional<std::string> dos_name(const UploadStaging& s) {
  auto name = dos::normalize_component(s.name, false);
  if (!name || *name == "." || *name == "..") return std::nullopt;
  return name;
}

// A sender's name as the log shows it: printable, so it can neither end the
// line nor forge another entry.
std::string loggable(std::string_view host_name) {
  std::string out;
  for (char ch : host_name.substr(0, kLoggedNameChars)) {
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(c >= 0x20 && c < 0x7F ? ch : '?');
  }
  return out;
}

// The staging directory goes with all it holds. What the host cannot empty
// (a tree deeper than it follows) stays in the private directory, where no
// caller sees it and no later upload looks, and the operator is told where.
void remove_staging(HostState& hs, UploadStaging& s) {
  if (!hs.machine->fs->remove_staging_dir(*s.host)) {
    console_print(hs, fmt::format("Upload staging not removed: {}\n", *s.host));
  }
  s.host.reset();
}

void drop_env(std::vector<std::string>& env, std::string_view var) {
  std::erase_if(env, [&](const std::string& e) { return e.compare(0, var.size(), var) == 0; });
}

}  // namespace

void stage_external_upload(HostState& hs, UploadStaging& s, ExternalCommand& command) {
  if (!command.problem.empty()) return;
  s.host = hs.machine->fs->make_staging_dir(s.dos_dir);
  if (!s.host) {
    command.problem = "Access denied";
    return;
  }
  command.launch.cwd = *s.host;
  drop_env(command.launch.env, "CORVALEN_FILE=");
  command.launch.env.push_back("CORVALEN_STAGING=" + *s.host);
  if (auto name = dos_name(s)) {
    command.launch.env.push_back("CORVALEN_DOS_NAME=" + *name);
    command.launch.env.push_back("CORVALEN_FILE=" + *s.host + "/" + *name);
  }
}

void collect_staged_upload(HostState& hs, UploadStaging& s) {
  if (!s.host) return;
  dos::Fs& fs = *hs.machine->fs;
  const std::vector<dos::StagedEntry> staged = fs.list_staging(*s.host);
  const std::optional<std::string> dos = dos_name(s);

  // The typed name in any case (or its DOS form); names that differ only in
  // case leave no way to tell which one the caller meant.
  auto named = [&](const dos::StagedEntry& e) {
    const std::string upper = upper_cased(e.name);
    return upper == s.name || (dos && upper == *dos);
  };
  const std::ptrdiff_t matches = std::count_if(staged.begin(), staged.end(), named);
  const dos::StagedEntry* chosen = nullptr;
  if (matches == 1) {
    chosen = &*std::find_if(staged.begin(), staged.end(), named);
  } else if (matches == 0 && staged.size() == 1) {
    chosen = &staged.front();
  }

  for (const dos::StagedEntry& e : staged) {
    if (&e == chosen && e.regular && fs.adopt_staged(*s.host, e.name, target_path(s))) continue;
    log_if_on(hs, LogEntry::kUploadRefused, {loggable(e.name)});
  }
  remove_staging(hs, s);
}

void discard_staged_upload(HostState& hs, UploadStaging& s) {
  if (s.host) remove_staging(hs, s);
}
