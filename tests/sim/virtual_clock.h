#pragma once
// The simulation's clock: a monotonic millisecond count that only moves when
// the harness moves it, and a wall clock that runs along with it, or stands
// at a reading (or a script of readings) a test gives it.

#include <cstdint>
#include <deque>
#include <vector>

#include "machine/clock.h"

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
  // The wall clock shows this reading, as given, whatever the monotonic
  // clock does, until it is set again.
  void hold_wall(const WallTime& wall);
  // One reading for each look at the wall clock, in order; the last one
  // then stands.
  void script_wall(const std::vector<WallTime>& readings);

 private:
  std::int64_t now_ = 0;
  std::int64_t wall_base_ = 0;  // seconds since 1970 (as UTC) at wall_mark_
  std::int64_t wall_mark_ = 0;  // monotonic ms when wall_base_ was set
  bool held_ = false;
  WallTime held_wall_;
  std::deque<WallTime> script_;
};
