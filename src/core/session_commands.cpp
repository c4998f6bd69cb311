#include "core/session_commands.h"

#include <array>

#include "base/dos_text.h"
#include "comm/modem.h"
#include "comm/serial_port.h"
#include "core/session.h"
#include "input/caller_io.h"
#include "input/input_pass.h"
#include "log/call_record.h"
#include "log/entries.h"
#include "log/log.h"
#include "machine/machine.h"
#include "mail/mail.h"
#include "services/file_area.h"
#include "services/file_commands.h"
#include "services/menus.h"
#include "services/operator_chat.h"
#include "services/personal_dir.h"
#include "services/shells.h"
#include "services/text_file.h"
#include "services/time_command.h"
#include "services/transfers.h"
#include "services/user_list.h"
#include "state/host_state.h"

namespace {

// The caller is leaving: the comment question decides; R keeps the caller.
bool leaving(HostState& hs, SessionRun& run) {
  // Set before the question is asked and taken back on -1, so a caller who stays goes on in the
  // command loop; the work of leaving may be done only after a true result.
  run.end = true;
  if (comment_at_logoff(hs) == -1) {
    run.end = false;
    return false;
  }
  return true;
}

void bulletin(HostState& hs, SessionRun&) {
  if (show_text_file(hs, "CORVALEN.BUL", kTextPlain) == 0) press_enter(hs, 60000);
}

void change_directory_command(HostState& hs, SessionRun&) {
  if (hs.session.in_personal_dir == 1) {
    say_newlines(hs, 1, 1);
    say(hs, " Use the [M]ove command to exit your Personal directory");
    say_newlines(hs, 1, 0);
    press_enter_unless_expert(hs, 60000);
    return;
  }
  change_directory(hs);
}

void download(HostState& hs, SessionRun&) {
  download_file(hs);
}
void list(HostState& hs, SessionRun&) {
  list_directory(hs);
}
void type(HostState& hs, SessionRun&) {
  type_file(hs);
}
void upload(HostState& hs, SessionRun&) {
  upload_file(hs);
}

void move_personal(HostState& hs, SessionRun&) {
  if (hs.session.in_personal_dir == 0) {
    if (enter_personal_dir(hs) == 1) hs.session.in_personal_dir = 1;
  } else {
    leave_personal_dir(hs);
    hs.session.in_personal_dir = 0;
  }
}

// The reason a command ends the session with, for the record of calls and,
// when logging is on, for the logoff entry after the session.
void end_with(HostState& hs, SessionRun& run, LogoffReason reason) {
  run.end_reason = reason;
  if (logging_on(hs)) run.logoff_reason = reason;
}

void goodbye(HostState& hs, SessionRun& run) {
  if (leaving(hs, run)) end_with(hs, run, kLogoffNormal);
}

void help(HostState& hs, SessionRun&) { show_help(hs); }
void info(HostState& hs, SessionRun&) { show_info(hs); }

void warm_boot(HostState& hs, SessionRun& run) {
  if (caller_level(hs) < hs.settings.boot_level) return;
  if (!leaving(hs, run)) return;
  run.end_reason = kLogoffWarmBoot;
  call_record_end(hs, kLogoffWarmBoot);
  if (hs.port != nullptr) modem_hang_up(hs, *hs.port);
  if (logging_on(hs)) log_logoff(hs, kLogoffWarmBoot);
  hs.session.warm_boot_requested = 1;
}

void page(HostState& hs, SessionRun&) { page_operator(hs); }
void user_list(HostState& hs, SessionRun&) { show_user_list(hs); }

void shell(HostState& hs, SessionRun&) {
  dos_shell(hs);
  // With a connection speed of 0 the shell refused and the port keeps its
  // settings.
  if (hs.session.local_mode == 0 && hs.session.connect_baud != 0 && hs.port != nullptr) {
    port_configure(hs, *hs.port, hs.session.connect_baud, 'N', 8, 1);
  }
}

void enter_message(HostState& hs, SessionRun&) { mail_enter(hs, 0); }
void kill_mail(HostState& hs, SessionRun&) { mail_kill(hs); }
void read_mail(HostState& hs, SessionRun&) { mail_read(hs); }

void expert(HostState& hs, SessionRun&) { hs.session.expert_mode = hs.session.expert_mode == 1 ? 0 : 1; }

// One row per letter, alphabetical.
constexpr std::array<SessionCommand, 19> kCommands = {{
    {'B', bulletin},
    {'C', change_directory_command},
    {'D', download},
    {'E', enter_message},
    {'G', goodbye},
    {'H', help},
    {'?', help},
    {'I', info},
    {'K', kill_mail},
    {'L', list},
    {'M', move_personal},
    {'O', page},
    {'R', read_mail},
    {'S', shell},
    {'T', type},
    {'U', upload},
    {'V', user_list},
    {'W', warm_boot},
    {'X', expert},
}};

}  // namespace

const SessionCommand* session_command(std::string_view line) {
  if (line.empty()) return nullptr;
  // Only the first character counts: "download" and "D" find the same row.
  const char letter = ascii_upper(line[0]);
  for (const SessionCommand& c : kCommands) {
    if (c.letter == letter) return &c;
  }
  return nullptr;
}

void session_handle_line(HostState& hs, SessionRun& run, std::int16_t read_result) {
  // Each step that acts empties the line, so that a line starts one
  // command only.
  if (read_result == -1) {
    say_newlines(hs, 1, 1);
    hs.response.clear();
    if (leaving(hs, run)) {
      // A host told to end (SIGTERM) ended the input: the call did not fall
      // asleep, the host was stopped.
      LogoffReason reason = hs.machine->termination() != 0 ? kLogoffQuit : kLogoffAsleep;
      if (watched_carrier_lost(hs)) reason = kLogoffAbnormal;
      end_with(hs, run, reason);
    }
  }

  if (starts_with_folded(hs.response.view(), "QUIT") && caller_level(hs) >= hs.settings.sysop_level) {
    hs.response.clear();
    if (leaving(hs, run)) {
      run.end_reason = kLogoffQuit;
      if (logging_on(hs)) log_logoff(hs, kLogoffQuit);
      run.flags.end_request = true;
    }
  }

  // Without carrier watching this is how a hang-up is noticed: the modem's
  // message arrives as a typed line.
  if (hs.response.view().substr(0, 10) == "NO CARRIER" && hs.session.local_mode == 0 &&
      hs.settings.carrier_watch == 0) {
    hs.response.clear();
    run.end = true;
    end_with(hs, run, kLogoffAbnormal);
  }

  if (equal_folded(hs.response.view(), "TIME")) {
    show_time(hs);
    hs.response.clear();
  }

  if (const SessionCommand* c = session_command(hs.response.view()); c != nullptr && c->handler != nullptr) {
    c->handler(hs, run);
  }
}
