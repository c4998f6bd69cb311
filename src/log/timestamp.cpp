/*
 * Formats a time as text of constant width: names come from tables behind range checks, and
 * numbers are clamped to fit their digits.
 */
#include "log/timestamp.h"

#include <fmt/format.h>

namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

std::string timestamp_text(const WallTime& t) {
  const char* weekday = (t.weekday >= 0 && t.weekday < 7) ? kWeekdays[t.weekday] : "???";
  // Months count from 1 but weekdays from 0, so month 1 is kMonths[0] and weekday 0 is "Sun".
  const char* month = (t.month >= 1 && t.month <= 12) ? kMonths[t.month - 1] : "???";
  return fmt::format("{} {} {:02d} {:02d}:{:02d}:{:02d} {:04d}", weekday, month, clamp(t.day, 0, 99),
                     clamp(t.hour, 0, 99), clamp(t.minute, 0, 99), clamp(t.second, 0, 99),
                     clamp(t.year, 0, 9999));
}
