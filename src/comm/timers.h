#pragma once
// The one deadline and the pause built on it, on the monotonic clock of the
// machine. A clock reading is whole seconds plus milliseconds in steps of 10,
// and a deadline in a second's last 49 ms moves to the next whole second:
// every wait lasts at least its time, and the short pauses of the modem
// dialogue keep the lengths its modems and peer hosts were timed against.

#include <cstdint>

#include "machine/pump.h"

struct HostState;

struct ClockReading {
  std::int32_t seconds = 0;
  std::int16_t ms = 0;  // 0..990, a multiple of 10
};

ClockReading clock_reading(HostState& hs);

// Starts hs.comm.deadline `ms` milliseconds from now, replacing any earlier one.
void deadline_set(HostState& hs, std::int32_t ms);
// The same from a monotonic time (ms) the caller has just read.
void deadline_set_from(HostState& hs, std::int64_t now_ms, std::int32_t ms);
// 1 when the clock now reads strictly later than hs.comm.deadline, else 0.
int deadline_passed(HostState& hs);
// Waits `ms` milliseconds through the machine's idle pump. Replaces the deadline.
void delay_ms(HostState& hs, std::int32_t ms);

// Stores the current hour and minute of the wall clock as the mark: when
// the latest busy stretch began, which the event clock asks about after it.
void clock_mark(HostState& hs);

// The first monotonic time (ms) at which deadline_passed() turns 1. The
// simulation jumps its clock there when nothing else is due.
std::int64_t deadline_due_ms(const HostState& hs);

// The host's deadline as a time for the production pump: a wait loop whose
// deadline is far off lets poll() sleep until it, and one near is not
// overslept. A deadline already passed says nothing (no loop waits on it).
class DeadlinePumpSource : public PumpSource {
 public:
  explicit DeadlinePumpSource(HostState& hs) : hs_(hs) {}
  void service(const std::vector<pollfd>& /*fds*/, std::int64_t /*now_ms*/) override {}
  std::int64_t next_wakeup_ms() override;

 private:
  HostState& hs_;
};
