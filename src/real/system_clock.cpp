/*
 * Reads the POSIX clocks afresh on each call and keeps no state of its own.
 */
#include "real/system_clock.h"

#include <ctime>

std::int64_t SystemClock::monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

WallTime SystemClock::local_time() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm counts years from 1900 and months from 0; tm_gmtoff is seconds east of UTC.
  return WallTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday,
                  static_cast<int>(tm.tm_gmtoff)};
}
