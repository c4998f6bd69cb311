/*
 * Carries out a call event's configured transfers by typing commands at the remote host's menu and
 * matching fixed pieces of its replies. event_transfers waits for the menu, then for each entry
 * changes the remote directory and, if that worked, runs event_transfer. That function checks the
 * local file, sends the command, answers the questions and hands over to event_upload or
 * event_download at "Begin". Successful steps end by reading up to the menu prompt again, so the
 * next command starts there. hs.session.in_personal_dir carries the remote directory state from
 * one transfer to the next.
 */
#include "events/event_transfers.h"

#include <fmt/format.h>

#include <memory>

#include "base/dos_text.h"
#include "comm/serial_port.h"
#include "comm/timers.h"
#include "dos/dosfs.h"
#include "events/remote_lines.h"
#include "log/log.h"
#include "machine/machine.h"
#include "screen/screen.h"
#include "services/transfer_link.h"
#include "services/transfer_window.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

constexpr int kTries = 3;
constexpr std::size_t kRemoteNameChars = 12;
// How long one try of a command, or one attempt of a transfer up to its
// "Begin", may read lines that are none of the pieces looked for.
constexpr std::int32_t kPromptLimitMs = 60000;

// Neither index is checked here; event_transfers keeps t below kMaxCallTransfers.
const CallTransfer& transfer_of(const HostState& hs, int n, int t) {
  return hs.tables.call_events[static_cast<std::size_t>(n)].transfers[static_cast<std::size_t>(t)];
}

dos::Fs& files(HostState& hs) { return *hs.machine->fs; }

// A longer path that begins with the word counts too.
bool personal(std::string_view path) { return path.size() >= 8 && starts_with_folded(path, "PERSONAL"); }

// Whether the local file of a download can be written, leaving an existing
// one as it is and removing one the check made.
bool can_write(HostState& hs, std::string_view name) {
  dos::Fs& fs = files(hs);
  const bool existed = fs.file_size(name) >= 0;
  // Append mode keeps the contents of an existing file, which the write mode used for the real
  // download would not promise before the remote host has even answered.
  std::unique_ptr<dos::File> f = fs.open(name, existed ? dos::OpenMode::kAppend : dos::OpenMode::kWrite,
                                         dos::FileKind::kBinary);
  if (!f) return false;
  f->close();
  if (!existed) (void)fs.remove(name);
  return true;
}

bool can_read(HostState& hs, std::string_view name) {
  std::unique_ptr<dos::File> f = files(hs).open(name, dos::OpenMode::kRead, dos::FileKind::kBinary);
  if (!f) return false;
  f->close();
  return true;
}

void refuse(HostState& hs, std::string_view console_text, LogEntry entry, std::string_view name) {
  console_print(hs, console_text);
  console_print(hs, "\n");
  log_if_on(hs, entry, {name});
}

// kReadOn keeps reading replies, kAttemptOver lets the command be sent again while tries remain,
// and kDone ends the transfer with success.
enum class Step { kReadOn, kAttemptOver, kDone };

// After the protocol's number: lines until "Begin", then the transfer.
Step run_when_begun(HostState& hs, int n, int t, std::string_view remote_name, const EventLimit& limit) {
  // The limit is the caller's, already running since the command was sent, so the questions and
  // the wait for "Begin" share one 60 seconds. The transfer itself is not held to it.
  while (event_read_line(hs, limit) == 1) {
    // The menu prompt in place of "Begin" means the remote host has dropped the transfer.
    if (event_heard(hs, "Select (")) return Step::kAttemptOver;
    if (event_heard(hs, "Begin")) {
      const bool upload = transfer_of(hs, n, t).direction == 0;
      const int ok = upload ? event_upload(hs, n, t, remote_name) : event_download(hs, n, t);
      return ok == 1 ? Step::kDone : Step::kAttemptOver;
    }
  }
  return Step::kAttemptOver;
}

// The window, the engine, the window closed: the engine's result, or -1
// for a protocol that is not XModem's.
template <typename Engine>
int in_window(HostState& hs, int protocol, bool receiving, const std::string& title, Engine engine) {
  // Tested before the window opens, so this return leaves none to close. The callers take 0 alone
  // as success, so -1 is logged as a failed transfer.
  if (protocol != 1 && protocol != 2) return -1;
  open_transfer_status_window(hs, receiving);
  screen_window_title(hs, title, hs.title_attr, 0);
  const xfer::TransferResult r = engine();
  screen_close_window(hs);
  return static_cast<int>(r);
}

}  // namespace

// "C:\FILES\A.ZIP" gives "A.ZIP". "C:A.ZIP" has a drive but no backslash, so the name comes out
// empty and is refused.
std::optional<std::string> event_remote_name(std::string_view file_name) {
  std::string_view name = file_name;
  if (file_name.size() >= 2 && file_name[1] == ':') {
    const std::size_t slash = file_name.rfind('\\');
    name = slash == std::string_view::npos ? std::string_view() : file_name.substr(slash + 1);
  }
  if (name.empty() || name.size() > kRemoteNameChars) return std::nullopt;
  return std::string(name);
}

int event_transfers(HostState& hs, int n) {
  if (event_wait_menu(hs) == 0) return 0;
  const int last = hs.tables.call_events[static_cast<std::size_t>(n)].last_transfer;
  // last_transfer is an index, not a count: 0 runs one transfer and a negative value none. A
  // transfer that fails does not stop the ones after it.
  for (int t = 0; t <= last && t < kMaxCallTransfers && !event_told_to_end(hs); ++t) {
    if (event_remote_dir(hs, n, t) == 1) event_transfer(hs, n, t);
  }
  return 1;
}

int event_remote_dir(HostState& hs, int n, int t) {
  const std::string_view path = transfer_of(hs, n, t).path.view();
  // With no path the transfer takes place wherever the one before it left the remote host.
  if (path.empty()) return 1;
  if (hs.session.in_personal_dir != 0) {
    if (personal(path)) return 1;
    // The same "M" enters and leaves the personal directory, so it is sent only when the flag
    // shows that a change is needed. Going from there to another directory takes two commands: "M"
    // to leave, then "C" with the path.
    if (event_remote_command(hs, "M\r") == 0) return 0;
  }
  return event_remote_command(hs, personal(path) ? std::string("M\r") : fmt::format("C {}\r", path));
}

int event_remote_command(HostState& hs, std::string_view command) {
  for (int i = 0; i < kTries && !event_told_to_end(hs); ++i) {
    event_say(hs, command);
    const EventLimit limit = event_limit_start(hs, kPromptLimitMs);
    while (event_read_line(hs, limit) == 1) {
      // A prompt before any success text means the command did not take; after a short pause it is
      // sent again, up to kTries times.
      if (event_heard(hs, "<ENTER>") || event_heard(hs, "Select One") || event_heard(hs, "Select (")) break;
      if (event_heard(hs, "successful")) return event_wait_menu(hs);
      if (event_heard(hs, "now in your Personal")) {
        // Set before the wait for the menu, so the flag matches the remote host even if the menu
        // never comes and 0 is returned.
        hs.session.in_personal_dir = 1;
        return event_wait_menu(hs);
      }
      if (event_heard(hs, "exited your Personal")) {
        hs.session.in_personal_dir = 0;
        return event_wait_menu(hs);
      }
      if (event_heard(hs, "Unable to access") || event_heard(hs, "do not have permission")) break;
    }
    delay_ms(hs, 500);
  }
  return 0;
}

int event_transfer(HostState& hs, int n, int t) {
  const CallTransfer& tr = transfer_of(hs, n, t);
  const std::string_view name = tr.file_name.view();
  // Input left from the previous step could hold an old prompt, which the loop below would take
  // for the answer to the new command.
  port_drain_input(hs, *hs.port);

  std::string command;
  std::string remote_name;
  if (tr.direction == 0) {
    // A name the remote host has no room for is refused before anything is sent.
    std::optional<std::string> remote = event_remote_name(name);
    if (!remote || !can_read(hs, name)) {
      refuse(hs, "Unable to open source file", LogEntry::kSourceUnopened, name);
      return 0;
    }
    remote_name = *remote;
    command = fmt::format("U {}\r", remote_name);
  } else {
    if (!can_write(hs, name)) {
      refuse(hs, "Unable to open destination file", LogEntry::kDestinationUnopened, name);
      return 0;
    }
    command = fmt::format("D {}\r", name);
  }

  bool overwrite_refused = false;
  for (int attempt = 0; attempt < kTries && !event_told_to_end(hs); ++attempt) {
    event_say(hs, command);
    // Each attempt gets a limit of its own, so a slow first one takes nothing from the next.
    const EventLimit limit = event_limit_start(hs, kPromptLimitMs);
    Step step = Step::kReadOn;
    while (step == Step::kReadOn) {
      if (event_read_line(hs, limit) == 0) {
        step = Step::kAttemptOver;
      } else if (event_heard(hs, "not found")) {
        // Only logged; reading goes on until a prompt ends the attempt, so a file missing at each
        // try is logged each time.
        log_if_on(hs, LogEntry::kNotFound, {name});
      } else if (event_heard(hs, "Overwrite")) {
        event_say(hs, tr.overwrite == 1 ? "Y\r" : "N\r");
        // Remembered across attempts, because a refusal ends without a transfer and would
        // otherwise leave no failure entry of its own.
        if (tr.overwrite != 1) overwrite_refused = true;
      } else if (event_heard(hs, "backup")) {
        event_say(hs, "Y\r");
      } else if (event_heard(hs, "Select (") || event_heard(hs, "Select One")) {
        step = Step::kAttemptOver;
      } else if (event_heard(hs, "<ENTER>")) {
        event_say(hs, "\r");
        step = Step::kAttemptOver;
      } else if (event_heard(hs, "number")) {
        event_say(hs, fmt::format("{}\r", tr.protocol));
        step = run_when_begun(hs, n, t, remote_name, limit);
      }
    }
    if (step == Step::kDone) return 1;
  }
  // Reached when no attempt succeeded; a transfer that ran and failed has had its entry from
  // event_upload or event_download.
  if (overwrite_refused) log_if_on(hs, LogEntry::kEventUploadFailed, {name});
  return 0;
}

int event_download(HostState& hs, int n, int t) {
  const CallTransfer& tr = transfer_of(hs, n, t);
  const std::string_view name = tr.file_name.view();
  std::unique_ptr<dos::File> file = files(hs).open(name, dos::OpenMode::kWrite, dos::FileKind::kBinary);
  // Stays -1 when the file cannot be opened, which then counts as a failed transfer.
  int result = -1;
  if (file) {
    FileTransferOutput out(*file);
    result = in_window(hs, tr.protocol, true, fmt::format(" Receiving {} ", name),
                       [&] { return transfer_receive(hs, out); });
    file->close();
  }
  // Without the menu the result is 0 and nothing is logged, even if the file arrived whole. On
  // failure with the menu back, the caller can send its command again at once.
  if (event_wait_menu(hs) == 0) return 0;
  log_if_on(hs, result == 0 ? LogEntry::kDownloadSuccessful : LogEntry::kEventDownloadFailed, {name});
  return result == 0 ? 1 : 0;
}

int event_upload(HostState& hs, int n, int t, std::string_view remote_name) {
  const CallTransfer& tr = transfer_of(hs, n, t);
  const std::string_view name = tr.file_name.view();
  std::unique_ptr<dos::File> file = files(hs).open(name, dos::OpenMode::kRead, dos::FileKind::kBinary);
  int result = -1;
  if (file) {
    // Protocol 2 sends 1024-byte blocks and protocol 1 sends 128-byte ones. The window shows the
    // remote name, while the log entry keeps the local one.
    const bool one_k = tr.protocol == 2;
    const std::string title = one_k ? fmt::format(" Sending {} via 1K-XModem ", remote_name)
                                    : fmt::format(" Sending {} via XModem/Xmodem CRC ", remote_name);
    FileTransferInput in(*file);
    result = in_window(hs, tr.protocol, false, title, [&] { return transfer_send(hs, one_k ? 1024 : 128, in); });
    file->close();
  }
  if (event_wait_menu(hs) == 0) return 0;
  log_if_on(hs, result == 0 ? LogEntry::kUploadSuccessful : LogEntry::kEventUploadFailed, {name});
  return result == 0 ? 1 : 0;
}
