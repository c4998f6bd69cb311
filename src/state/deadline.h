#pragma once
// The host's one pending time limit. It lives in HostState; starting a new
// one replaces the previous, so waits never nest.

#include <cstdint>

struct Deadline {
  std::int32_t seconds = 0;  // whole seconds of the monotonic clock reading
  std::int16_t ms = 0;       // 0..989 after normalisation
};
