/*
 * Turns the monotonic millisecond count into a calendar date and time, unless a test has frozen or
 * scripted the readings. set_wall stores a base in seconds with the monotonic mark it belongs to,
 * and local_time adds the whole seconds elapsed since. A held or scripted reading takes precedence
 * until set_wall clears it.
 */
#include "sim/virtual_clock.h"

namespace {

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // Years start in March, which puts the leap day last. 1970-01-01 counts as year 1969, day 306,
  // giving 719468 before the offset and 0 after it.
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, int* y, int* m, int* d) {
  z += 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

}  // namespace

VirtualClock::VirtualClock() { set_wall(WallTime{1994, 6, 15, 10, 0, 0, 3}); }

void VirtualClock::set_wall(const WallTime& w) {
  wall_base_ = days_from_civil(w.year, w.month, w.day) * 86400 + w.hour * 3600 + w.minute * 60 + w.second;
  wall_mark_ = now_;
  held_ = false;
  script_.clear();
}

void VirtualClock::hold_wall(const WallTime& wall) {
  held_ = true;
  held_wall_ = wall;
  script_.clear();
}

void VirtualClock::script_wall(const std::vector<WallTime>& readings) {
  script_.assign(readings.begin(), readings.end());
}

WallTime VirtualClock::local_time() {
  if (!script_.empty()) {
    held_ = true;
    held_wall_ = script_.front();
    script_.pop_front();
  }
  if (held_) return held_wall_;
  std::int64_t t = wall_base_ + (now_ - wall_mark_) / 1000;
  // Rounds down before 1970 too: t = -1 gives day -1 and second 86399, which is 23:59:59.
  std::int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  std::int64_t secs = t - days * 86400;
  WallTime w;
  civil_from_days(days, &w.year, &w.month, &w.day);
  w.hour = static_cast<int>(secs / 3600);
  w.minute = static_cast<int>(secs / 60 % 60);
  w.second = static_cast<int>(secs % 60);
  // Sunday is 0; adding 7 keeps the remainder from going negative for days before 1970.
  w.weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  return w;
}
