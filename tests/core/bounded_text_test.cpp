/*
 * Exercises a text of fixed capacity through its two families of writes. Plain writes refuse input
 * that does not fit and leave the text alone, while the cutting writes store as much as there is
 * room for; both keep a closing NUL.
 */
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
  // Index 9 is past the capacity of 5, and reading it still yields NUL.
  EXPECT_EQ(t[9], '\0');
  t.truncate(2);
  EXPECT_EQ(t, "ab");
}

TEST(BoundedText, CuttingWritesKeepWhatFits) {
  struct Case {
    std::string_view before;
    std::string_view text;
    std::string_view assigned;  // assign_cut(text)
    std::string_view appended;  // before, then append_cut(text)
  };
  const Case cases[] = {
      {"", "abc", "abc", "abc"},
      {"ab", "cdefgh", "cdefg", "abcde"},
      {"abcde", "f", "f", "abcde"},
      {"abc", "", "", "abc"},
      {"a", std::string_view(), "", "a"},  // a view without a pointer
  };
  for (const Case& c : cases) {
    BoundedText<5> t;
    t.assign_cut(c.before);
    // Replaces c.before completely: "f" over "abcde" must leave only "f".
    t.assign_cut(c.text);
    EXPECT_EQ(t, c.assigned) << c.text;
    EXPECT_EQ(t.c_str()[t.size()], '\0');
    t.assign_cut(c.before);
    t.append_cut(c.text);
    EXPECT_EQ(t, c.appended) << c.before << " + " << c.text;
    EXPECT_EQ(t.c_str()[t.size()], '\0');
  }
}
