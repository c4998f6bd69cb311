// The U command: a file from the caller into the current directory, or into
// the upload directory for callers below the UPLOAD_DIR: level.

#include <fmt/format.h>

#include <memory>

#include "base/dos_text.h"
#include "comm/modem.h"
#include "comm/timers.h"
#include "log/entries.h"
#include "log/log.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/machine.h"
#include "screen/screen.h"
#include "services/external_protocol.h"
#include "services/file_area.h"
#include "services/protocol_menu.h"
#include "services/transfer_link.h"
#include "services/transfer_steps.h"
#include "services/transfer_window.h"
#include "services/transfers.h"
#include "services/upload_staging.h"
#include "state/host_state.h"
#include "term/caller_io.h"

using namespace transfer_steps;

namespace {

void log_if_on(HostState& hs, const std::string& entry) {
  if (hs.log_mode != 0) log_write(hs, entry);
}

// The DOS form of a name as the file layer stores it (upper case, 8.3 cut).
std::string stored_form(std::string_view name) {
  std::string s(name);
  upper_case(s);
  const std::size_t dot = s.find('.');
  std::string base = s.substr(0, dot).substr(0, 8);
  if (dot == std::string::npos) return base;
  return base + "." + s.substr(dot + 1).substr(0, 3);
}

}  // namespace

// The name of the backup of an overwritten file: the name up to and with
// its first period, then "BAK"; without a period "BAK" follows the whole
// name. Where DOS's 8.3 cut would make that the file's own name (an 8-letter
// name without a period, or a file that already is a .BAK), the backup
// would replace the very file it keeps, so the base with ".BAK", or ".BK~"
// after all, is used instead.
std::string upload_backup_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  std::string backup = dot == std::string_view::npos ? std::string(name) + "BAK"
                                                     : std::string(name.substr(0, dot + 1)) + "BAK";
  const std::string own = stored_form(name);
  if (backup.size() <= 12 && stored_form(backup) != own) return backup;
  const std::string base = own.substr(0, own.find('.'));
  if (stored_form(base + ".BAK") != own) return base + ".BAK";
  return base + ".BK~";
}

namespace {

struct Upload {
  BoundedText<kNameChars> name;
  bool redirected = false;
  bool exists = false;
  bool overwrite = false;
  bool backup = true;
};

// Moves into the upload directory; false (the caller told) when it cannot.
bool enter_upload_dir(HostState& hs) {
  dos::Fs& fs = *hs.machine->fs;
  const int drive = ascii_upper(hs.upload_dir[0]) - 'A';
  fs.select_drive(drive);
  if (fs.current_drive() != drive) {
    tell(hs, 1, "\tError accessing upload drive!");
    pause(hs, 60000);
    return false;
  }
  if (!fs.change_dir(hs.upload_dir.view())) {
    tell(hs, 1, "\tError accessing upload directory!");
    pause(hs, 60000);
    return false;
  }
  return true;
}

bool yes(const std::string& answer) { return !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y'); }

enum class Existing { kTransfer, kDeclined, kRefused };

// The questions about an existing file.
Existing ask_overwrite(HostState& hs, Upload& u) {
  say_newlines(hs, 1, 0);
  say(hs, "\t\tFile already exists!");
  say_newlines(hs, 2, 0);
  if (caller_level(hs) < hs.overwrite_level && hs.in_personal_dir == 0) {
    say(hs, "\tUnable to overwrite existing file.");
    say_newlines(hs, 1, 0);
    pause(hs, 60000);
    return Existing::kRefused;
  }
  say(hs, "\t\tOverwrite existing file? (Y/N) : ");
  std::string answer;
  read_line(hs, 1, answer, kEchoChars, 60000);
  Existing transfer = Existing::kDeclined;
  if (yes(answer)) {
    transfer = Existing::kTransfer;
    u.overwrite = true;
    say_newlines(hs, 1, 0);
    say(hs, "\t\tMake a backup of the existing file? (Y/N) : ");
    answer.clear();
    read_line(hs, 1, answer, kEchoChars, 60000);
    u.backup = yes(answer);
  }
  say_newlines(hs, 1, 0);
  return transfer;
}

// Clears the name for the new file. False when the old file could not be
// put aside: it is kept as it is and nothing is received over it.
bool set_aside(HostState& hs, const Upload& u) {
  dos::Fs& fs = *hs.machine->fs;
  if (!u.backup) return fs.remove(u.name.view());
  const std::string backup = upload_backup_name(u.name.view());
  if (fs.file_size(backup) >= 0) fs.remove(backup);
  return fs.rename(u.name.view(), backup);
}

// The result of the engine; -1 in local mode, where nothing is received;
// kWriteError when the file cannot be made.
int receive_by_xmodem(HostState& hs, const std::string& name, int choice) {
  const bool one_k = choice == 2;
  // In local mode nothing would be received: no empty file is left behind.
  if (hs.local_mode != 0) return -1;
  std::unique_ptr<dos::File> file = hs.machine->fs->open(name, dos::OpenMode::kWrite, dos::FileKind::kBinary);
  if (!file) return static_cast<int>(xfer::TransferResult::kWriteError);
  const std::string ready =
      fmt::format("\n\n\tReady to receive {} using {}\n", name, one_k ? "1K-XModem" : "XModem/Xmodem CRC");
  open_transfer_window(hs, ready, TransferDirection::kUpload);
  screen_window_title(hs, one_k ? " 1K-XModem Upload " : " XModem / XModem CRC Upload ", hs.title_attr, 0);
  FileTransferOutput output(*file);
  xfer::TransferResult r = transfer_receive(hs, output);
  screen_close_window(hs);
  // Bytes that never reached the disk are no complete upload.
  if (!file->close() && r == xfer::TransferResult::kSuccessful) r = xfer::TransferResult::kWriteError;
  return static_cast<int>(r);
}

// An external protocol, its program run in the staging directory; false
// when the command ends without its outcome.
bool receive_by_external(HostState& hs, const ExternalProtocol& p, const std::string& name,
                         UploadStaging& staging) {
  return run_external_transfer(
      hs, p.upload_batch.view(), name,
      {fmt::format("\n\n\t\tReady to receive {} \r\n", name),
       fmt::format("\t\t from COM{} at {} baud using{}\r\n\r\n", hs.com_port, hs.connect_baud, p.name.view()),
       "\t\tStart your Upload\r\n"},
      &staging);
}

// Steps 2 to 12 of the command, once the caller may upload here.
void upload_here(HostState& hs, Upload& u) {
  dos::Fs& fs = *hs.machine->fs;
  hs.lines[0].clear();

  const bool read = read_name(hs, "\t\tEnter Filename to Upload : ", u.name);
  const bool illegal = read && is_illegal_name(hs, u.name.view()) != 0;
  if (is_operator_file(u.name.view()) && caller_level(hs) < hs.sysop_level) {
    tell(hs, 1, "\tSorry! Insufficient security to upload this file.");
    log_if_on(hs, log_entry(LogEntry::kUploadAttempted, {u.name.view()}));
    pause(hs, 60000);
    return;
  }
  if (!read || illegal) return;

  // A file the host cannot read is there all the same: it is not emptied
  // without the question.
  std::unique_ptr<dos::File> old = fs.open(u.name.view(), dos::OpenMode::kRead, dos::FileKind::kBinary);
  if (old) old->close();
  if (old || fs.file_size(u.name.view()) >= 0) {
    u.exists = true;
    const Existing e = ask_overwrite(hs, u);
    if (e == Existing::kRefused) return;
    if (e == Existing::kDeclined) {
      drain(hs);
      return;
    }
  }

  int choice = 0;
  if (ask_protocol(hs, &choice) != 0) {
    drain(hs);
    return;
  }
  const bool protocol = is_protocol_choice(hs, choice);
  bool cleared = true;
  if (protocol && u.overwrite) cleared = set_aside(hs, u);

  if (protocol) {
    upper_case(u.name);
    const std::string name = u.name.str();
    if (choice <= 2) {
      const int result = cleared ? receive_by_xmodem(hs, name, choice)
                                 : static_cast<int>(xfer::TransferResult::kWriteError);
      if (result < 0) return;
      say_newlines(hs, 1, 1);
      say(hs, result == 0 ? "\tUpload Complete" : "\tUpload -- FAILED!! --");
      log_if_on(hs, log_entry(result == 0 ? LogEntry::kUploadSuccessful : LogEntry::kUploadFailed, {name}));
    } else {
      const ExternalProtocol& p = protocol_of(hs, choice);
      UploadStaging staging{fs.current_dir(), name, std::nullopt};
      if (!receive_by_external(hs, p, name, staging)) return;
      log_if_on(hs, log_entry(LogEntry::kUploadUsing, {name, p.name.view()}));
      collect_staged_upload(hs, staging);
      delay_ms(hs, 1000);
    }
    // Only a transfer that ran can have saved anything there.
    if (u.redirected) {
      say_newlines(hs, 1, 0);
      say(hs, "\tYour file has been saved in an Upload Directory.");
    }
  }
  say_newlines(hs, 1, 0);
  pause(hs, 60000);
  drain(hs);
}

}  // namespace

void upload_file(HostState& hs) {
  Upload u;
  if (hs.in_personal_dir == 0) {
    if (caller_level(hs) < hs.upload_level) {
      tell(hs, 1, "\tSorry! Insufficient security to upload a file.");
      pause(hs, 60000);
      return;
    }
    u.redirected = caller_level(hs) < hs.upload_dir_level;
  }
  if (!u.redirected || enter_upload_dir(hs)) upload_here(hs, u);
  if (u.redirected) {
    dos::Fs& fs = *hs.machine->fs;
    fs.select_drive(hs.current_drive);
    fs.change_dir(hs.current_dir.view());
  }
}
