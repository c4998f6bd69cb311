// The D command: a file of the caller's current directory to the caller.

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "base/dos_text.h"
#include "comm/modem.h"
#include "comm/timers.h"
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
#include "state/host_state.h"

using namespace transfer_steps;

namespace {

// XModem (choice 1, 128-byte blocks) or 1K-XModem (choice 2). The result of
// the engine, or -1 in local mode, where nothing is sent.
int send_by_xmodem(HostState& hs, dos::File& file, const std::string& name, std::int64_t size, int choice,
                   std::int64_t* sent) {
  const bool one_k = choice == 2;
  const std::int64_t block = one_k ? 1024 : 128;
  // Rounds up for a part block: 1000 bytes make 7 full blocks of 128 and one more, 8, or a single
  // block of 1024. An empty file counts 0.
  const std::int64_t blocks = size / block + (size % block != 0 ? 1 : 0);
  const std::string ready = fmt::format("\n\n\tReady to send {} : {} bytes; {} {} blocks\n", name, size, blocks,
                                        one_k ? "1K-XModem" : "XModem");
  // Leaves before the window opens and before sent is set, so the caller's count stays 0.
  if (hs.session.local_mode != 0) return -1;
  open_transfer_window(hs, ready, TransferDirection::kDownload);
  // The title goes on the console's current text window, so it has to follow the opening of the
  // transfer window.
  screen_window_title(hs, one_k ? " 1K-XModem Download " : " XModem / XModem CRC Download ", hs.title_attr, 0);
  FileTransferInput input(file);
  const xfer::TransferResult r = transfer_send(hs, static_cast<std::int16_t>(block), input);
  *sent = input.handed_out();
  // Closed whatever the result, before the caller of this function prints the outcome.
  screen_close_window(hs);
  return static_cast<int>(r);
}

// An external protocol; false when the command ends without its outcome.
// Whether the program did its work is not judged.
bool send_by_external(HostState& hs, const ExternalProtocol& p, const std::string& name, std::int64_t size) {
  // Only whether an outcome came back is passed on, not what it was.
  return run_external_transfer(hs, p.download_batch.view(), name,
                               {fmt::format("\n\n\t\tReady to send {} ({} bytes)\r\n", name, size),
                                fmt::format("\t\t out COM{} at {} baud via{}\r\n\r\n", hs.settings.com_port,
                                            hs.session.connect_baud, p.name.view()),
                                "\t\tStart your Download\r\n"})
      .has_value();
}

}  // namespace

// Checks run from the caller's level to the name, the file and the protocol, and each failure ends
// the command. From the open onwards, every way out has to close the file first.
void download_file(HostState& hs) {
  dos::Fs& fs = *hs.machine->fs;
  BoundedText<kNameChars> name;
  hs.lines[0].clear();

  // In a personal directory the download level is not asked.
  if (hs.session.in_personal_dir == 0 && caller_level(hs) < hs.settings.download_level) {
    tell(hs, 1, "\tSorry! Insufficient security to download a file.");
    press_enter_unless_expert(hs, 60000);
    return;
  }
  if (!read_name(hs, "\t\tEnter Filename to Download : ", name)) return;
  // Refuses drive and path characters, so the name can only mean an entry of the current
  // directory; the caller is told there.
  if (is_illegal_name(hs, name.view()) != 0) return;

  // Null covers a missing file as well as one whose real directory is closed to the caller, so
  // both get the same message below.
  std::unique_ptr<dos::File> file = open_in_reach(hs, name.view(), dos::FileKind::kBinary);
  if (!file) {
    say_newlines(hs, 2, 0);
    say(hs, "\t\tFile not found!");
    say_newlines(hs, 2, 0);
    press_enter_unless_expert(hs, 60000);
    return;
  }
  // Stops callers below the SysOp level from taking the host's own files, mail and protocol batch
  // files, and logs the attempt.
  if (is_operator_file(hs, name.view()) && caller_level(hs) < hs.settings.sysop_level) {
    tell(hs, 1, "\tSorry! Insufficient security to download this file.");
    log_if_on(hs, LogEntry::kDownloadAttempted, {name.view()});
    press_enter_unless_expert(hs, 60000);
    file->close();
    return;
  }

  // A negative size, the sign of a failed lookup, becomes 0 so that block counts and records do
  // not go below zero.
  const std::int64_t size = std::max<std::int64_t>(0, fs.file_size(name.view()));
  int choice = 0;
  if (ask_protocol(hs, &choice) != 0 || !is_protocol_choice(hs, choice)) {
    file->close();
    drain(hs);
    return;
  }
  // Done once the file is open; messages, log, call record and external command line all use this
  // upper-case form.
  upper_case(name);
  const std::string upper = name.str();

  // Read before either kind of transfer starts, from the monotonic clock, which changes to the
  // time of day do not move.
  const std::int64_t started = hs.machine->clock->monotonic_ms();
  // Choices 1 and 2 are the built-in protocols; higher ones are looked up in the operator's table.
  if (choice <= 2) {
    std::int64_t sent = 0;  // what the sender took of the file
    const int result = send_by_xmodem(hs, *file, upper, size, choice, &sent);
    file->close();
    // Negative means local mode: nothing was sent, so nothing is recorded or logged.
    if (result < 0) return;
    // Records the bytes the sender took rather than the file's size, so a broken transfer shows
    // how far it got.
    call_record_transfer(hs, {"download", upper, choice == 2 ? "1K-XModem" : "XModem", sent, started,
                              result == 0 ? "successful" : "failed"});
    say_newlines(hs, 1, 1);
    say(hs, result == 0 ? "\tDownload Complete." : "\tDownload -- FAILED!! --");
    log_if_on(hs, result == 0 ? LogEntry::kDownloadSuccessful : LogEntry::kDownloadFailed, {upper});
  } else {
    // The external program is given the name, not this open file, so the file is closed before it
    // runs.
    file->close();
    const ExternalProtocol& p = protocol_of(hs, choice);
    // Without an outcome there is neither a call record nor a log entry.
    if (!send_by_external(hs, p, upper, size)) return;
    // What the program did with the file is not judged.
    call_record_transfer(hs, {"download", upper, p.name.view(), size, started, "unknown"});
    log_if_on(hs, LogEntry::kDownloadUsing, {upper, p.name.view()});
    delay_ms(hs, 1000);
  }
  say_newlines(hs, 1, 0);
  press_enter_unless_expert(hs, 60000);
  drain(hs);
}
