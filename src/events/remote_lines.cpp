#include "events/remote_lines.h"

#include <algorithm>

#include "comm/modem.h"
#include "comm/serial_port.h"
#include "input/input_pass.h"
#include "machine/machine.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

constexpr std::int32_t kFirstCharMs = 10000;
constexpr std::int32_t kNextCharMs = 1000;
constexpr std::size_t kLineChars = 127;
constexpr int kEmptyReads = 6;
constexpr std::int32_t kMenuLimitMs = 60000;

std::int64_t reading_ms(const ClockReading& r) { return std::int64_t{r.seconds} * 1000 + r.ms; }

// How long until the limit is over: it is over once the clock reads past it.
std::int64_t limit_left_ms(HostState& hs, const EventLimit& limit) {
  return limit.ms - (reading_ms(clock_reading(hs)) - reading_ms(limit.start)) + 1;
}

}  // namespace

EventLimit event_limit_start(HostState& hs, std::int32_t ms) { return EventLimit{clock_reading(hs), ms}; }

bool event_limit_over(HostState& hs, const EventLimit& limit) {
  return reading_ms(clock_reading(hs)) - reading_ms(limit.start) > limit.ms;
}

bool event_heard(const HostState& hs, std::string_view piece) {
  return hs.response.view().find(piece) != std::string_view::npos;
}

void event_say(HostState& hs, std::string_view text) { modem_send(hs, text, 1000); }

bool event_told_to_end(HostState& hs) { return hs.machine->termination() != 0; }

int event_read_line(HostState& hs, const EventLimit& limit) {
  if (hs.port == nullptr) return 0;
  std::int32_t timeout = kFirstCharMs;
  int empty_reads = 0;
  for (;;) {
    hs.response.clear();
    // Every byte counts toward the line's end, the dropped CRs too, so a
    // remote host sending nothing but CRs still ends each read; and no byte
    // is waited for past the limit of what the event is doing.
    for (std::size_t taken = 0; taken < kLineChars;) {
      if (watched_carrier_lost(hs)) return 0;
      const std::int64_t left = limit_left_ms(hs, limit);
      if (left <= 0) return 0;
      const int b = port_get_byte_or_end(hs, static_cast<std::int32_t>(std::min<std::int64_t>(timeout, left)));
      if (event_told_to_end(hs)) return 0;
      if (b < 0) break;
      ++taken;
      if (b == '\r') continue;
      (void)hs.response.push_back(static_cast<char>(b));  // 127 fit in the buffer
      if (b == '\n') break;
      timeout = kNextCharMs;
    }
    if (!hs.response.empty()) break;
    if (++empty_reads >= kEmptyReads || event_limit_over(hs, limit)) return 0;
    event_say(hs, "\r");
  }
  if (hs.settings.call_debug == 1) console_print(hs, hs.response.view());
  return 1;
}

int event_wait_menu(HostState& hs) {
  const EventLimit limit = event_limit_start(hs, kMenuLimitMs);
  for (;;) {
    if (event_read_line(hs, limit) == 0) return 0;
    if (event_heard(hs, "Select (")) return 1;
    if (event_limit_over(hs, limit)) return 0;
  }
}
