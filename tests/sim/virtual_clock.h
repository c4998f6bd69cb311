#pragma once
// The simulation's clock: a monotonic millisecond count that only moves when
// the harness moves it, and a wall clock that runs along with it.

#include <cstdint>

#include "platform/clock.h"

class VirtualClock : public Clock {
 public:
  // The wall clock starts at Wednesday 15 June 1994, 10:00:00.
  VirtualClock();

  std::int64_t monotonic_ms() override { return now_; }
  WallTime local_time() override;

  std::int64_t now() const { return now_; }
  // Never backwards.
  void advance_to(std::int64_t ms) {
    if (ms > now_) now_ = ms;
  }
  void advance(std::int64_t ms) { advance_to(now_ + ms); }
  // Sets the monotonic reading (before anything ran) and the wall clock.
  void set_monotonic(std::int64_t ms) { now_ = ms; }
  void set_wall(const WallTime& wall);

 private:
  std::int64_t now_ = 0;
  std::int64_t wall_base_ = 0;  // seconds since 1970 (as UTC) at wall_mark_
  std::int64_t wall_mark_ = 0;  // monotonic ms when wall_base_ was set
};
