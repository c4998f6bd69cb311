#pragma once
// The clocks the host reads: a monotonic millisecond clock for its waits and
// the local wall clock for timestamps and the event clock. The simulation
// replaces both with a virtual clock.

#include <cstdint>

struct WallTime {
  int year = 1980;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 0;  // 0 = Sunday
  int utc_offset_s = 0;  // how far the zone of this reading is ahead of UTC
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t monotonic_ms() = 0;
  virtual WallTime local_time() = 0;
};
