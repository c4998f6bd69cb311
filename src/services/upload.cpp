// The U command: a file from the caller into the current directory, or into
// the upload directory for callers below the UPLOAD_DIR: level.

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "base/dos_text.h"
#include "comm/modem.h"
#include "comm/timers.h"
#include "dos/dos_names.h"
#include "dos/dosfs.h"
#include "input/caller_io.h"
#include "log/call_record.h"
#include "log/entries.h"
#include "log/log.h"
#include "machine/clock.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "screen/screen.h"
#include "services/external_protocol.h"
#include "services/file_area.h"
#include "services/menus.h"
#include "services/protocol_menu.h"
#include "services/transfer_link.h"
#include "services/transfer_steps.h"
#include "services/transfer_window.h"
#include "services/transfers.h"
#include "services/upload_staging.h"
#include "state/host_state.h"

using namespace transfer_steps;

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
  const std::string own = dos::cut_83(name);
  if (backup.size() <= 12 && dos::cut_83(backup) != own) return backup;
  const std::string base = own.substr(0, own.find('.'));
  if (dos::cut_83(base + ".BAK") != own) return base + ".BAK";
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
  const int drive = ascii_upper(hs.settings.upload_dir[0]) - 'A';
  fs.select_drive(drive);
  if (fs.current_drive() != drive) {
    tell(hs, 1, "\tError accessing upload drive!");
    press_enter_unless_expert(hs, 60000);
    return false;
  }
  if (!fs.change_dir(hs.settings.upload_dir.view())) {
    tell(hs, 1, "\tError accessing upload directory!");
    press_enter_unless_expert(hs, 60000);
    return false;
  }
  return true;
}

enum class Existing { kTransfer, kDeclined, kRefused };

// The questions about an existing file.
Existing ask_overwrite(HostState& hs, Upload& u) {
  say_newlines(hs, 1, 0);
  say(hs, "\t\tFile already exists!");
  say_newlines(hs, 2, 0);
  if (caller_level(hs) < hs.settings.overwrite_level && hs.session.in_personal_dir == 0) {
    say(hs, "\tUnable to overwrite existing file.");
    say_newlines(hs, 1, 0);
    press_enter_unless_expert(hs, 60000);
    return Existing::kRefused;
  }
  say(hs, "\t\tOverwrite existing file? (Y/N) : ");
  std::string answer;
  read_line(hs, 1, answer, kEchoChars, 60000);
  Existing transfer = Existing::kDeclined;
  if (is_yes(answer)) {
    transfer = Existing::kTransfer;
    u.overwrite = true;
    say_newlines(hs, 1, 0);
    say(hs, "\t\tMake a backup of the existing file? (Y/N) : ");
    answer.clear();
    read_line(hs, 1, answer, kEchoChars, 60000);
    u.backup = is_yes(answer);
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
  if (hs.session.local_mode != 0) return -1;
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

// An external protocol, its program run in the staging directory: its exit
// status (-1 when it could not run), or nothing when the command ends
// without its outcome.
std::optional<int> receive_by_external(HostState& hs, const ExternalProtocol& p, const std::string& name,
                                       UploadStaging& staging) {
  return run_external_transfer(hs, p.upload_batch.view(), name,
                               {fmt::format("\n\n\t\tReady to receive {} \r\n", name),
                                fmt::format("\t\t from COM{} at {} baud using{}\r\n\r\n", hs.settings.com_port,
                                            hs.session.connect_baud, p.name.view()),
                                "\t\tStart your Upload\r\n"},
                               &staging);
}

// The upload itself, once the caller may upload here: the name and its
// checks, overwrite and backup, the protocol, the transfer and its log.
void upload_here(HostState& hs, Upload& u) {
  dos::Fs& fs = *hs.machine->fs;
  hs.lines[0].clear();

  const bool read = read_name(hs, "\t\tEnter Filename to Upload : ", u.name);
  const bool illegal = read && is_illegal_name(hs, u.name.view()) != 0;
  if (is_operator_file(hs, u.name.view()) && caller_level(hs) < hs.settings.sysop_level) {
    tell(hs, 1, "\tSorry! Insufficient security to upload this file.");
    log_if_on(hs, LogEntry::kUploadAttempted, {u.name.view()});
    press_enter_unless_expert(hs, 60000);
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
  bool saved = true;
  if (protocol && u.overwrite) cleared = set_aside(hs, u);

  if (protocol) {
    upper_case(u.name);
    const std::string name = u.name.str();
    const std::int64_t started = hs.machine->clock->monotonic_ms();
    if (choice <= 2) {
      const int result = cleared ? receive_by_xmodem(hs, name, choice)
                                 : static_cast<int>(xfer::TransferResult::kWriteError);
      if (result < 0) return;
      // Whole blocks reach the file; an old file that stayed is none of it.
      const std::int64_t got = cleared ? std::max<std::int64_t>(0, fs.file_size(name)) : 0;
      call_record_transfer(hs, {"upload", name, choice == 2 ? "1K-XModem" : "XModem", got, started,
                                result == 0 ? "successful" : "failed"});
      say_newlines(hs, 1, 1);
      say(hs, result == 0 ? "\tUpload Complete" : "\tUpload -- FAILED!! --");
      log_if_on(hs, result == 0 ? LogEntry::kUploadSuccessful : LogEntry::kUploadFailed, {name});
    } else {
      const ExternalProtocol& p = protocol_of(hs, choice);
      UploadStaging staging{fs.current_dir(), name, std::nullopt};
      const bool kept = fs.file_size(name) >= 0;  // an old file not put aside: nothing lands on it
      const std::optional<int> status = receive_by_external(hs, p, name, staging);
      if (!status) return;
      log_if_on(hs, LogEntry::kUploadUsing, {name, p.name.view()});
      // A program that failed or was ended by a signal (a file size limit,
      // a hang-up) may have stopped anywhere in the file.
      const bool whole = *status == 0;
      if (whole) {
        collect_staged_upload(hs, staging);
      } else {
        stop_sender(hs);
        discard_staged_upload(hs, staging);
        log_if_on(hs, LogEntry::kUploadProgramFailed, {name});
      }
      const std::int64_t landed = whole && !kept ? fs.file_size(name) : -1;
      call_record_transfer(hs, {"upload", name, p.name.view(), std::max<std::int64_t>(0, landed), started,
                                landed >= 0 ? "successful" : "failed"});
      delay_ms(hs, 1000);
      if (!whole) {
        say_newlines(hs, 1, 1);
        say(hs, "\tUpload -- FAILED!! --");
        saved = false;
      }
    }
    // Only a transfer that ran can have saved anything there.
    if (u.redirected && saved) {
      say_newlines(hs, 1, 0);
      say(hs, "\tYour file has been saved in an Upload Directory.");
    }
  }
  say_newlines(hs, 1, 0);
  press_enter_unless_expert(hs, 60000);
  drain(hs);
}

}  // namespace

void upload_file(HostState& hs) {
  Upload u;
  if (hs.session.in_personal_dir == 0) {
    if (caller_level(hs) < hs.settings.upload_level) {
      tell(hs, 1, "\tSorry! Insufficient security to upload a file.");
      press_enter_unless_expert(hs, 60000);
      return;
    }
    u.redirected = caller_level(hs) < hs.settings.upload_dir_level;
  }
  // A redirected upload ends where the caller stood.
  dos::Fs& fs = *hs.machine->fs;
  const int drive = fs.current_drive();
  const std::string here = fs.current_dir();
  if (!u.redirected || enter_upload_dir(hs)) upload_here(hs, u);
  if (u.redirected) {
    fs.select_drive(drive);
    fs.change_dir(here);
  }
}
