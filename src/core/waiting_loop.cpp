#include "core/waiting_loop.h"

#include "comm/modem.h"
#include "comm/serial_port.h"
#include "comm/timers.h"
#include "core/session.h"
#include "events/event_clock.h"
#include "input/caller_io.h"
#include "machine/clock.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "screen/screen.h"
#include "screen/waiting_screen.h"
#include "state/abort_message.h"

namespace {

bool response_has(const HostState& hs, std::string_view text) {
  return hs.response.view().find(text) != std::string_view::npos;
}

std::int64_t now_seconds(HostState& hs) { return hs.machine->clock->monotonic_ms() / 1000; }

// An answered call: the modem's CONNECT (read again while it says nothing,
// about 90 s at most), the speed it gives, and the greeting a calling host
// of our kind waits for.
void greet_answered_call(HostState& hs) {
  screen_clear(hs);
  for (int i = 0; i < 9; ++i) {
    modem_read_response(hs, 10000);
    if (!hs.response.empty()) break;
  }
  modem_connect(hs);
  hs.session.local_mode = 0;
  for (int i = 0; i < 10; ++i) {
    say(hs, ".");
    delay_ms(hs, 500);
  }
  say_newlines(hs, 2, 1);
}

void read_key(HostState& hs, WaitingLoopFlags& flags, bool* session) {
  Keyboard& keys = *hs.machine->keyboard;
  if (!keys.key_waiting()) return;
  int key = keys.read_key();
  if (key == pc_key::kEscape) {
    flags.end_request = true;
  } else if (key == pc_key::kReturn) {
    clock_mark(hs);
    screen_clear(hs);
    hs.session.local_mode = 1;
    screen_cursor(hs, 1);
    hs.session.current_user = -1;
    *session = true;
  } else if (key == pc_key::kExtended) {
    if (keys.read_key() == pc_key::kF1) {
      if (hs.settings.chat_enabled == 0) {
        screen_center_text(hs, 14, 1, 80, hs.text_attr, "Chat Mode <ENABLED> ");
        hs.settings.chat_enabled = 1;
      } else {
        screen_center_text(hs, 14, 1, 80, hs.text_attr, "Chat Mode <DISABLED>");
        hs.settings.chat_enabled = 0;
      }
    }
  }
}

}  // namespace

int ringback_answer(HostState& hs) {
  screen_fill(hs, 11, 1, 14, 80, hs.text_attr, ' ');
  screen_center_text(hs, 11, 1, 80, hs.text_attr, "Waiting for Ringback");
  hs.response.clear();
  std::int64_t t0 = now_seconds(hs);
  for (;;) {
    modem_read_response(hs, 1000);
    // A host told to end gives up the wait as it would after the minute.
    if (hs.machine->termination() != 0) return 0;
    if (response_has(hs, "RING")) {
      std::int64_t d = now_seconds(hs) - t0;
      if (d <= 8) {
        t0 = now_seconds(hs);
      } else if (d > 60) {
        return 0;
      } else {
        modem_send(hs, "ATA\r", 1000);
        return 1;
      }
    } else if (now_seconds(hs) - t0 > 60) {
      return 0;
    }
  }
}

bool waiting_watch(HostState& hs, WaitingLoopFlags& flags) {
  bool session = false;
  SerialPort& port = *hs.port;

  if (hs.session.expert_mode == 1) hs.session.expert_mode = 0;

  // The end request is only ever set here: an exit time seen by the poll
  // must survive a later test in the same pass.
  bool start_dir_lost = false;
  if (event_clock_watched(hs) && event_poll(hs, 0, &start_dir_lost) == 1) flags.end_request = true;
  if (start_dir_lost) {
    // As at a session's end: no caller may come while the host stands
    // anywhere but there.
    set_first_error(hs, flags.startup_error, "Error accessing Start-up directory!");
    flags.end_request = true;
    return false;
  }

  modem_read_response(hs, 1000);

  if (hs.settings.fax_modem == 1 && port_carrier(port) == 1) {
    int byte = port_get_byte_or_end(hs, 30000);
    if (byte != -1 && byte != 255) {
      port_read_speed(hs);
      hs.session.local_mode = 0;
      screen_clear(hs);
      say_newlines(hs, 2, 1);
      hs.response.clear();
      clock_mark(hs);
      session = true;
    }
  }

  if (hs.settings.isdn == 1 && port_ringing(port) == 1 && port_wait_carrier(hs, port) == 1) {
    hs.session.local_mode = 0;
    clock_mark(hs);
    session = true;
  }

  if (response_has(hs, "RING")) {
    clock_mark(hs);
    bool answer = true;
    if (hs.settings.ringback == 1) {
      answer = ringback_answer(hs) == 1;
      if (!answer) {
        port_drain_input(hs, port);
        screen_cursor(hs, 0);
        screen_clear(hs);
        waiting_screen(hs);
        // The mark of this ring may already lie past an exit time the poll
        // above saw: the catch-up adds to the end request, never clears it.
        if (event_clock_watched(hs) && event_poll(hs, 1) == 1) flags.end_request = true;
      }
    } else {
      modem_send(hs, "ATA\r", 1000);
    }
    if (answer) {
      greet_answered_call(hs);
      session = true;
    }
  }

  read_key(hs, flags, &session);
  return session;
}

void waiting_pass(HostState& hs, WaitingLoopFlags& flags) {
  if (waiting_watch(hs, flags)) run_session(hs, flags);
}

void waiting_loop(HostState& hs, WaitingLoopFlags& flags) {
  // A termination signal ends the host as ESC does, through shut-down.
  while (!flags.end_request && hs.machine->termination() == 0) waiting_pass(hs, flags);
}
