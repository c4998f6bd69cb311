#pragma once
// The machine's own clocks: CLOCK_MONOTONIC and the local time zone.

#include "machine/clock.h"

class SystemClock : public Clock {
 public:
  std::int64_t monotonic_ms() override;
  WallTime local_time() override;
};
