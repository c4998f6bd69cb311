#include "comm/modem.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "comm/serial_port.h"
#include "comm/timers.h"
#include "machine/machine.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

struct ConnectSpeed {
  std::string_view text;
  std::int32_t speed;
  bool exact;  // the whole response, not a part of it
};

// Searched in order, first match wins; substring tests, so "CONNECT 9600/ARQ"
// is 9600 and "CONNECT 24000" is 2400.
constexpr ConnectSpeed kConnectSpeeds[] = {
    {"CONNECT 115200", 115200, false}, {"CONNECT 57600", 57600, false}, {"CONNECT 38400", 38400, false},
    {"CONNECT 19200", 19200, false},   {"CONNECT 14400", 14400, false}, {"CONNECT 9600", 9600, false},
    {"CONNECT 7200", 7200, false},     {"CONNECT 4800", 4800, false},   {"CONNECT 2400", 2400, false},
    {"CONNECT 1200", 1200, false},     {"CONNECT", 300, true},
};

constexpr int kResponseMax = 127;
constexpr std::int32_t kLineEndWaitMs = 100;
// How long a response read may run past its first time-out while bytes keep
// coming: a modem's answer is a few characters that come together, and
// what keeps coming after it is a peer's, not the modem's.
constexpr std::int32_t kResponseOverrunMs = 1000;

std::int64_t now_ms(HostState& hs) {
  const ClockReading r = clock_reading(hs);
  return std::int64_t{r.seconds} * 1000 + r.ms;
}

void queue(HostState& hs, std::uint8_t c, std::int32_t timeout_ms) {
  if (port_put_byte(hs, c, *hs.port) == 0) return;
  deadline_set(hs, timeout_ms);
  for (;;) {
    if (port_send_given_up(hs, *hs.port)) return;
    hs.machine->idle();
    if (port_put_byte(hs, c, *hs.port) == 0) return;
    // The time-out only starts the wait over: the character always goes.
    if (deadline_passed(hs)) deadline_set(hs, timeout_ms);
  }
}

}  // namespace

void modem_send(HostState& hs, std::string_view text, std::int32_t timeout_ms) {
  if (hs.port == nullptr) return;
  int column = 0;
  for (char c : text) {
    queue(hs, static_cast<std::uint8_t>(c), timeout_ms);
    if (++column > 82) {
      queue(hs, '\r', timeout_ms);
      queue(hs, '\n', timeout_ms);
      column = 0;
    }
  }
}

void modem_send_paced(HostState& hs, std::string_view text) {
  if (hs.port == nullptr) return;
  for (char c : text) {
    port_put_byte_wait(hs, static_cast<std::uint8_t>(c));
    delay_ms(hs, 50);
  }
}

void modem_read_response(HostState& hs, std::int32_t first_timeout_ms) {
  hs.response.clear();
  if (hs.port == nullptr) return;
  // Built as the NUL-terminated line it always was: a NUL from the modem
  // ends the visible text.
  char line[kResponseMax + 1] = {};
  int pos = 0;
  std::int32_t timeout = first_timeout_ms;
  const std::int64_t end = now_ms(hs) + first_timeout_ms + kResponseOverrunMs;
  // Every byte taken counts toward the cap, line ends too, and the read ends
  // by its own limit: a peer that keeps sending, line ends or anything else,
  // faster than the wait for the next byte never holds it.
  for (int taken = 0; taken < kResponseMax; ++taken) {
    const std::int64_t left = end - now_ms(hs);
    if (left <= 0) break;
    const int b = port_get_byte_or_end(hs, static_cast<std::int32_t>(std::min<std::int64_t>(timeout, left)));
    if (b < 0) break;
    if (b == '\r' || b == '\n') {
      // Whatever follows within 100 ms continues the same string.
      timeout = kLineEndWaitMs;
      continue;
    }
    line[pos++] = static_cast<char>(b);
  }
  line[pos] = '\0';
  static_assert(kResponseMax <= decltype(hs.response)::capacity);
  (void)hs.response.assign(std::string_view(line, std::strlen(line)));  // at most kResponseMax: fits
}

std::int32_t modem_connect_speed(std::string_view response) {
  for (const ConnectSpeed& row : kConnectSpeeds) {
    if (row.exact ? response == row.text : response.find(row.text) != std::string_view::npos) return row.speed;
  }
  return 0;
}

void modem_connect(HostState& hs) {
  if (!hs.settings.baud_locked) hs.session.connect_baud = 0;
  int reads = 0;
  for (;;) {
    if (!hs.settings.baud_locked) {
      std::string_view r = hs.response.view();
      std::int32_t speed = modem_connect_speed(r);
      if (speed != 0) {
        port_configure(hs, *hs.port, speed, 'N', 8, 1);
        hs.session.connect_baud = speed;
      } else if (r == "NO CARRIER") {
        reads = 5;
      } else if (r.find("RING") == std::string_view::npos) {
        // Silence, "OK" or a CONNECT without a known speed: answer again.
        modem_send_paced(hs, "ATA\r");
      }
    }
    if (hs.settings.debug == 1) {
      console_print(hs, fmt::format("Modem Connect Response :{}\n", hs.response.view()));
      if (hs.settings.baud_locked == 1)
        console_print(hs, fmt::format("Baud rate locked at {}\n", hs.settings.baud_rate));
    }
    if (reads >= 5 || hs.session.connect_baud != 0) return;
    ++reads;
    modem_read_response(hs, 10000);
  }
}

void modem_escape(HostState& hs) {
  delay_ms(hs, 1000);  // guard time before; the line is not watched
  for (int sent = 0; sent < 3;) {
    if (port_put_byte(hs, '+', *hs.port) == 0) ++sent;
    delay_ms(hs, 50);
  }
  delay_ms(hs, 2000);  // guard time after
}

void modem_hang_up(HostState& hs, SerialPort& port) {
  // What the host said last (a goodbye, a refusal) reaches the caller
  // before the line goes.
  port_wait_sent(hs, port);
  if (hs.settings.hangup_defined) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      modem_escape(hs);
      modem_send_paced(hs, hs.settings.modem_hangup.view());
      delay_ms(hs, 1000);
      // Nothing above reads the modem: this is what the caller had read
      // before. A modem that already reported something gets one attempt.
      if (!hs.response.empty()) return;
    }
    return;
  }
  port_set_modem_control(port, kModemControlNoDtr);
  delay_ms(hs, 2000);
  port_set_modem_control(port, hs.settings.isdn ? kModemControlNoDtr : kModemControlOn);
  delay_ms(hs, 2000);
}
