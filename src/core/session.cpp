#include "core/session.h"

#include <fmt/format.h>


#include "comm/modem.h"
#include "comm/serial_port.h"
#include "comm/timers.h"
#include "config/config_read.h"
#include "core/session_commands.h"
#include "core/tables.h"
#include "dos/dosfs.h"
#include "events/event_clock.h"
#include "input/caller_io.h"
#include "log/call_record.h"
#include "log/entries.h"
#include "log/log.h"
#include "machine/machine.h"
#include "mail/mail.h"
#include "screen/screen.h"
#include "screen/waiting_screen.h"
#include "services/logon.h"
#include "services/menus.h"
#include "services/text_file.h"
#include "state/abort_message.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

constexpr std::int16_t kCommandLineChars = 70;
constexpr std::int32_t kCommandTimeoutMs = 120000;
constexpr int kRestartAttempts = 3;

// The first problem found is the one reported at shut-down.
void fail(HostState& hs, WaitingLoopFlags& flags, std::string_view message) {
  set_first_error(hs, flags.startup_error, message);
  flags.end_request = true;
}

bool restart_modem(HostState& hs) {
  for (int attempt = 1; attempt <= kRestartAttempts; ++attempt) {
    modem_send(hs, "AT\r", 1000);
    delay_ms(hs, 1000);
    modem_read_response(hs, 1000);
    bool ok = hs.response.view().find("OK") != std::string_view::npos;
    if (hs.settings.debug == 1) {
      console_print(hs, fmt::format("Restart attempt #{}\tResponse:{}\n", attempt, hs.response.view()));
    }
    if (ok) return true;
  }
  return false;
}

}  // namespace

void run_session(HostState& hs, WaitingLoopFlags& flags) {
  SessionRun run{flags};

  show_text_file(hs, "CORVALEN.WEL", kTextPlain);
  say_newlines(hs, 1, 0);
  hs.session.current_user = logon(hs);
  hs.response.clear();
  if (hs.session.current_user < 0) {
    // The logon wrote its own entries; no reason is pending.
    if (hs.session.current_user == kLogonLocalEmpty) flags.end_request = true;
    end_session(hs, flags, -1);
    return;
  }
  if (show_text_file(hs, "CORVALEN.BUL", kTextPlain) == 0) press_enter(hs, 120000);
  mail_status(hs);

  while (!run.end) {
    show_menu(hs);
    std::int16_t r = read_line(hs, kCommandLineChars, hs.response, kEchoChars, kCommandTimeoutMs);
    session_handle_line(hs, run, r);
  }
  end_session(hs, flags, run.logoff_reason, run.end_reason);
}

void end_session(HostState& hs, WaitingLoopFlags& flags, std::int16_t logoff_reason, std::int16_t end_reason) {
  // Before the hang-up, so that the record's hang-up line carries it.
  call_record_end(hs, end_reason);
  if (hs.session.local_mode == 0 && hs.port != nullptr) {
    // What the modem says after the caller's hang-up. A watched carrier that
    // is still up says the caller is on line: what comes now is the
    // caller's, and the modem has reported nothing.
    if (hs.settings.carrier_watch == 1 && port_carrier(*hs.port) == 1) {
      hs.response.clear();
    } else {
      modem_read_response(hs, 2000);
    }
    if (hs.settings.fax_modem == 0) {
      modem_hang_up(hs, *hs.port);
      port_configure(hs, *hs.port, hs.settings.baud_rate, 'N', 8, 1);
      port_drain_input(hs, *hs.port);
      if (hs.settings.isdn == 0 && !flags.end_request && !restart_modem(hs))
        fail(hs, flags, "Modem would not restart\n");
    }
  }
  // The call is over: nothing the host sent in it comes back as its echo.
  if (hs.port != nullptr) port_echo_forget(*hs.port);

  if (logging_on(hs) && logoff_reason >= 0) log_logoff(hs, static_cast<LogoffReason>(logoff_reason));
  hs.session.in_personal_dir = 0;

  if (hs.session.warm_boot_requested == 1) {
    tables_prepare(hs, 0);
    // An error of the re-read keeps the host running with what was read
    // and is reported when it ends; an earlier problem keeps its message.
    BoundedText<79> earlier = hs.abort_message;
    if (config_read(hs, 0) != 0) {
      if (flags.startup_error) hs.abort_message = earlier;
      flags.startup_error = true;
    }
    hs.session.expert_mode = 0;
    hs.session.warm_boot_requested = 0;
  }

  dos::Fs& fs = *hs.machine->fs;
  fs.select_drive(hs.start_drive);
  if (!fs.change_dir(hs.settings.startup_dir.view())) fail(hs, flags, "Error accessing Start-up directory!");

  if (hs.port != nullptr) {
    port_drain_input(hs, *hs.port);
    // A local session sends nothing to the modem at its end.
    if (hs.settings.fax_modem == 1 && hs.session.local_mode == 0) modem_hang_up(hs, *hs.port);
  }

  screen_cursor(hs, 0);
  screen_clear(hs);
  waiting_screen(hs);
  if (!flags.end_request && event_clock_watched(hs)) {
    // The clock is not polled during a session: an exit time that passed
    // meanwhile ends the host now.
    flags.end_request = event_poll(hs, 1) == 1;
  }
  hs.response.clear();
}
