/*
 * Measures waits on the monotonic clock against a single deadline kept in hs.comm.
 * deadline_set_from stores it, deadline_passed compares a fresh reading with it, and delay_ms
 * turns the idle pump between such checks. deadline_due_ms gives the same end as plain
 * milliseconds, which the pump source hands on as a wake-up time. The waits share the one
 * deadline, so a wait begun inside another moves the outer one's end.
 */
#include "comm/timers.h"

#include <algorithm>

#include "machine/clock.h"
#include "machine/machine.h"
#include "state/host_state.h"

namespace {
ClockReading reading_of(std::int64_t now) {
  ClockReading r;
  r.seconds = static_cast<std::int32_t>(now / 1000);
  r.ms = static_cast<std::int16_t>(now % 1000 / 10 * 10);
  return r;
}
}  // namespace

ClockReading clock_reading(HostState& hs) { return reading_of(hs.machine->clock->monotonic_ms()); }

void deadline_set(HostState& hs, std::int32_t ms) { deadline_set_from(hs, hs.machine->clock->monotonic_ms(), ms); }

void deadline_set_from(HostState& hs, std::int64_t now_ms, std::int32_t ms) {
  ClockReading now = reading_of(now_ms);
  // Whole seconds are a 16-bit count: durations stop at 32,767,999 ms.
  std::int16_t whole = 0;
  std::int32_t rest = ms;
  if (ms >= 1000) {
    whole = static_cast<std::int16_t>(ms / 1000);
    rest = ms % 1000;
  }
  std::int32_t seconds = now.seconds + whole;
  std::int16_t millis = static_cast<std::int16_t>(now.ms + rest);
  if (millis >= 951 && millis <= 1000) {
    // The last 49 ms of a second round up to the next whole second.
    millis = 0;
    // Set at 1480 ms, a wait of 2500 ms adds up to 3 s and 980 ms, which becomes 4 s and 0 ms.
    seconds += 1;
  } else if (millis > 1000) {
    seconds += 1;
    millis = static_cast<std::int16_t>(millis - 1000);
  }
  hs.comm.deadline.seconds = seconds;
  hs.comm.deadline.ms = millis;
}

int deadline_passed(HostState& hs) {
  ClockReading now = clock_reading(hs);
  if (now.seconds > hs.comm.deadline.seconds) return 1;
  if (now.seconds == hs.comm.deadline.seconds && now.ms > hs.comm.deadline.ms) return 1;
  return 0;
}

void delay_ms(HostState& hs, std::int32_t ms) {
  deadline_set(hs, ms);
  while (!deadline_passed(hs)) hs.machine->idle();
}

std::int64_t deadline_due_ms(const HostState& hs) {
  // Readings come in steps of 10 ms: the first one strictly above the
  // deadline's milliseconds, within the deadline's second.
  std::int64_t ms = hs.comm.deadline.ms;
  // A stored 330 gives 340, the first reading that deadline_passed counts as later; a negative
  // value gives 0, since a reading of 0 is already above it.
  std::int64_t step = ms >= 0 ? std::min<std::int64_t>((ms / 10 + 1) * 10, 1000) : 0;
  return static_cast<std::int64_t>(hs.comm.deadline.seconds) * 1000 + std::max<std::int64_t>(0, step);
}

std::int64_t DeadlinePumpSource::next_wakeup_ms() {
  if (hs_.machine == nullptr) return -1;
  std::int64_t due = deadline_due_ms(hs_);
  return due > hs_.machine->clock->monotonic_ms() ? due : -1;
}

void clock_mark(HostState& hs) {
  WallTime now = hs.machine->clock->local_time();
  hs.mark_hour = static_cast<std::int16_t>(now.hour);
  hs.mark_minute = static_cast<std::int16_t>(now.minute);
}
