/*
 * Checks that timestamp_text gives a 24-character stamp, with the weekday read from its own field,
 * and keeps that width for fields out of range.
 */
#include "log/timestamp.h"

#include <gtest/gtest.h>

TEST(Timestamp, WeekdayMonthPaddedDayTwentyFourHourTimeAndYear) {
  struct Case {
    WallTime t;
    const char* text;
  };
  const Case cases[] = {
      {{1992, 1, 5, 14, 3, 9, 0}, "Sun Jan 05 14:03:09 1992"},
      {{2024, 12, 31, 23, 59, 59, 2}, "Tue Dec 31 23:59:59 2024"},
      {{1980, 2, 29, 0, 0, 0, 5}, "Fri Feb 29 00:00:00 1980"},
      {{2001, 7, 14, 9, 5, 1, 6}, "Sat Jul 14 09:05:01 2001"},
      {{2010, 10, 20, 12, 30, 45, 3}, "Wed Oct 20 12:30:45 2010"},
      {{2010, 6, 10, 1, 2, 3, 4}, "Thu Jun 10 01:02:03 2010"},
      {{2010, 3, 1, 7, 8, 9, 1}, "Mon Mar 01 07:08:09 2010"},
  };
  for (const Case& c : cases) EXPECT_EQ(timestamp_text(c.t), c.text);
}

TEST(Timestamp, FieldsOutOfRangeStayInsideTheForm) {
  EXPECT_EQ(timestamp_text({123456, 13, 100, -1, 0, 0, 7}), "??? ??? 99 00:00:00 9999");
  EXPECT_EQ(timestamp_text({2000, 0, 1, 0, 0, 0, -1}), "??? ??? 01 00:00:00 2000");
}
