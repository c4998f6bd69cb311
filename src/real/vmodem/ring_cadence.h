#pragma once
// The ring cadence of an incoming call: the ring indicator on for two
// seconds, off for four, a RING result at the start of each ring.

#include <cstdint>

inline constexpr std::int64_t kRingOnMs = 2000;
inline constexpr std::int64_t kRingPeriodMs = 6000;

// How many rings have begun by now for a call that started ringing at start.
inline std::int64_t rings_begun(std::int64_t start, std::int64_t now) {
  return now < start ? 0 : (now - start) / kRingPeriodMs + 1;
}

inline bool ring_on(std::int64_t start, std::int64_t now) {
  return now >= start && (now - start) % kRingPeriodMs < kRingOnMs;
}

// When the ring indicator next changes.
inline std::int64_t ring_next_change(std::int64_t start, std::int64_t now) {
  if (now < start) return start;
  std::int64_t period_start = start + (now - start) / kRingPeriodMs * kRingPeriodMs;
  return ring_on(start, now) ? period_start + kRingOnMs : period_start + kRingPeriodMs;
}
