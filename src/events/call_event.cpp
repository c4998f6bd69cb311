#include "events/call_event.h"

#include <fmt/format.h>

#include <string>

#include "comm/modem.h"
#include "comm/serial_port.h"
#include "comm/timers.h"
#include "dos/dosfs.h"
#include "events/event_transfers.h"
#include "events/remote_lines.h"
#include "log/call_record.h"
#include "log/log.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "screen/screen.h"
#include "screen/waiting_screen.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

constexpr std::int32_t kDialReadMs = 10000;
// With reads of ten seconds, six empty ones in a row mean about a minute of silence before the
// dial is given up.
constexpr int kEmptyResponses = 6;
constexpr int kRingings = 10;
constexpr int kRedialWaitSeconds = 60;
constexpr int kEsc = 27;
// The remote host's logon with its welcome and bulletin pauses takes well
// under this; a host that keeps talking without a prompt we know is given up.
constexpr std::int32_t kLogonLimitMs = 180000;
constexpr std::int32_t kGoodbyeLimitMs = 60000;

const CallEvent& event_of(const HostState& hs, int n) { return hs.tables.call_events[static_cast<std::size_t>(n)]; }

bool debugging(const HostState& hs) { return hs.settings.call_debug == 1; }

void discard_keys(HostState& hs) {
  Keyboard& keys = *hs.machine->keyboard;
  while (keys.key_waiting()) keys.read_key();
}

// The minute between attempts; false when the operator pressed ESC or the
// host was told to end.
bool redial_wait(HostState& hs) {
  if (debugging(hs)) {
    console_print(hs, fmt::format("\nModem response: {}\n", hs.response.view()));
    console_print(hs, "Waiting for redial...  Press <ESC> to exit Event\n");
  } else {
    screen_center_text(hs, 15, 1, 80, hs.text_attr, "Waiting for redial... Press <ESC> to exit Event");
  }
  port_drain_input(hs, *hs.port);
  for (int i = 0; i < kRedialWaitSeconds; ++i) {
    delay_ms(hs, 1000);
    Keyboard& keys = *hs.machine->keyboard;
    if (keys.key_waiting() && keys.read_key() == kEsc) return false;
    if (event_told_to_end(hs)) return false;
  }
  if (!debugging(hs)) screen_fill(hs, 15, 5, 1, 70, hs.text_attr, ' ');
  return true;
}

enum class Attempt { kConnected, kFailed };

// One dial: responses until the call connects and logs on, or fails.
Attempt dial_once(HostState& hs, int n, const std::string& command) {
  event_say(hs, command);
  int empty = 0;
  int ringing = 0;
  for (;;) {
    modem_read_response(hs, kDialReadMs);
    if (event_told_to_end(hs)) return Attempt::kFailed;
    if (hs.response.empty()) {
      if (++empty >= kEmptyResponses) return Attempt::kFailed;
    } else {
      empty = 0;
    }
    // The outcome first: a modem that reports the far end's ring and, within
    // the read's 100 ms, its answer gives one joined "RINGINGBUSY".
    if (event_heard(hs, "CONNECT")) {
      modem_connect(hs);
      return event_remote_logon(hs, n) == 1 ? Attempt::kConnected : Attempt::kFailed;
    }
    if (event_heard(hs, "NO ANSWER") || event_heard(hs, "NO CARRIER") || event_heard(hs, "BUSY")) {
      return Attempt::kFailed;
    }
    if (event_heard(hs, "RINGING") && ++ringing >= kRingings) return Attempt::kFailed;
  }
}

}  // namespace

int event_dial(HostState& hs, int n) {
  const CallEvent& ev = event_of(hs, n);
  const std::string command = ev.phone.str() + "\r";
  const int attempts = ev.redials + 1;
  for (int a = 0; a < attempts; ++a) {
    if (dial_once(hs, n, command) == Attempt::kConnected) return 1;
    modem_hang_up(hs, *hs.port);
    // Ended by the host, not failed: no entry, as after ESC.
    if (event_told_to_end(hs)) return 0;
    if (a + 1 < attempts && !redial_wait(hs)) return 0;
  }
  log_if_on(hs, LogEntry::kConnectFailure);
  return 0;
}

int event_remote_logon(HostState& hs, int n) {
  const CallEvent& ev = event_of(hs, n);
  const EventLimit limit = event_limit_start(hs, kLogonLimitMs);
  while (event_read_line(hs, limit) == 1) {
    if (event_heard(hs, "Enter First Name")) {
      event_say(hs, fmt::format("{} {}\r", ev.first_name.view(), ev.last_name.view()));
    } else if (event_heard(hs, "Enter Password")) {
      event_say(hs, ev.password.str() + "\r");
    } else if (event_heard(hs, "<ENTER>")) {
      event_say(hs, "\r");
    } else if (event_heard(hs, "Select :")) {
      event_say(hs, "X\r");
      return 1;
    }
  }
  if (!event_told_to_end(hs)) log_if_on(hs, LogEntry::kLogonFailure);
  return 0;
}

int event_goodbye(HostState& hs) {
  event_say(hs, "\r");
  const EventLimit limit = event_limit_start(hs, kGoodbyeLimitMs);
  while (event_read_line(hs, limit) == 1) {
    if (event_heard(hs, "Select (")) {
      event_say(hs, "G\r");
    } else if (event_heard(hs, "comment")) {
      event_say(hs, "\r");
      break;
    }
  }
  call_record_end(hs, kLogoffEventConcluded);
  modem_hang_up(hs, *hs.port);
  return 1;
}

bool event_run(HostState& hs, int n) {
  hs.session.in_personal_dir = 0;
  const std::string title = fmt::format("Executing Call Event #{}", n + 1);
  if (logging_on(hs)) log_event_start(hs, n);
  dos::Fs& fs = *hs.machine->fs;
  fs.select_drive(hs.boot_drive);
  // The event's own files are named from the boot directory; from anywhere
  // else the same names would send or replace the callers' files, so
  // without it the event dials not.
  const bool in_boot_dir = fs.change_dir(hs.boot_dir.view());

  if (debugging(hs)) {
    screen_clear(hs);
    console_print(hs, title + "\n");
    console_print(hs, fmt::format("\tDialing: {}\n", event_of(hs, n).phone.view()));
  } else {
    screen_fill(hs, 11, 5, 12, 70, hs.text_attr, ' ');
    screen_center_text(hs, 13, 1, 80, hs.text_attr, title);
  }
  // Without a port there is nothing to dial; the block still says the event ran.
  if (hs.port != nullptr && in_boot_dir && event_dial(hs, n) == 1) {
    event_transfers(hs, n);
    event_goodbye(hs);
  }
  if (logging_on(hs)) log_logoff(hs, kLogoffEventConcluded);
  discard_keys(hs);

  hs.session.in_personal_dir = 0;
  fs.select_drive(hs.start_drive);
  const bool back = fs.change_dir(hs.settings.startup_dir.view());
  screen_clear(hs);
  waiting_screen(hs);
  return back;
}
