#include "base/bounded_text.h"

#include <gtest/gtest.h>

TEST(BoundedText, RefusesWhatWouldNotFitAndKeepsTheText) {
  BoundedText<5> t;
  EXPECT_TRUE(t.assign("abc"));
  EXPECT_FALSE(t.assign("abcdef"));
  EXPECT_EQ(t, "abc");
  EXPECT_TRUE(t.append("de"));
  EXPECT_FALSE(t.push_back('f'));
  EXPECT_EQ(t, "abcde");
  EXPECT_TRUE(t.full());
  EXPECT_EQ(t.c_str()[5], '\0');
  EXPECT_EQ(t[9], '\0');
  t.truncate(2);
  EXPECT_EQ(t, "ab");
}
