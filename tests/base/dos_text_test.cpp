/*
 * Checks the DOS text helpers for upper case, case-blind comparison and path joining. Each test
 * walks a table of inputs with their expected results, and the failing input is printed with the
 * message. The cases centre on the edges: empty texts, bytes next to the letter ranges, and bytes
 * above 0x7F.
 */
#include "base/dos_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Bytes beside the letters, and Latin-1 letters, which a locale might fold.
TEST(DosText, UpperCaseTouchesOnlyAToZ) {
  struct Case {
    std::string text;
    std::string upper;
  };
  // The text built with length 3 has a NUL in the middle; a conversion that stopped there would
  // leave its b in lower case.
  const Case cases[] = {
      {"abcxyz", "ABCXYZ"},
      {"ABC", "ABC"},
      {"`@{[~", "`@{[~"},
      {"c:\\files\\new.txt", "C:\\FILES\\NEW.TXT"},
      {"m\xfcller \xe4\xff", "M\xfcLLER \xe4\xff"},
      {std::string("a\0b", 3), std::string("A\0B", 3)},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string s = c.text;
    upper_case(s);
    EXPECT_EQ(s, c.upper) << c.text;
    EXPECT_EQ(upper_cased(c.text), c.upper) << c.text;
    for (std::size_t i = 0; i < c.text.size(); ++i) EXPECT_EQ(ascii_upper(c.text[i]), c.upper[i]) << c.text;
  }
  // Five characters fill this text to its capacity, so the conversion has to work in place without
  // room to spare.
  BoundedText<5> full("ab{de");
  upper_case(full);
  EXPECT_EQ(full, "AB{DE");
}

TEST(DosText, CaseBlindCompareAndPrefix) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
    bool prefix;  // a begins with b
  };
  // Equality and prefix are separate answers: "johnx" begins with "john" but does not equal it.
  const Case cases[] = {
      {"JOHN", "john", true, true},
      {"John", "jOHN", true, true},
      {"", "", true, true},
      {"johnx", "john", false, true},
      {"DBUGX", "dbug:", false, false},
      {"dbug:X", "DBUG:", false, true},
      {"joh", "john", false, false},
      {"anything", "", false, true},
      // Not letters: a fold by bit 0x20 would take these for equal.
      {"[", "{", false, false},
      {"@", "`", false, false},
      {"\xe4", "\xc4", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equal_folded(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // Equality must hold both ways round; the prefix test is not repeated swapped, because "john"
    // does not begin with "johnx".
    EXPECT_EQ(equal_folded(c.b, c.a), c.equal) << c.b << " / " << c.a;
    EXPECT_EQ(starts_with_folded(c.a, c.b), c.prefix) << c.a << " / " << c.b;
  }
}

TEST(DosText, PathJoinPutsOneBackslashBetween) {
  struct Case {
    std::string_view dir;
    std::string_view name;
    std::string path;
  };
  // An empty part still gets its separator: no directory gives "\X", and no name leaves the
  // directory with a backslash at its end.
  const Case cases[] = {
      {"C:\\", "CORVALEN.LOG", "C:\\CORVALEN.LOG"},
      {"C:\\FILES", "A.TXT", "C:\\FILES\\A.TXT"},
      {"C:\\FILES\\", "A.TXT", "C:\\FILES\\A.TXT"},
      {"D:SUB", "X", "D:SUB\\X"},
      {"C:/FILES", "X", "C:/FILES\\X"},  // only a backslash counts
      {"", "X", "\\X"},
      {"C:\\DIR", "", "C:\\DIR\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_path_join(c.dir, c.name), c.path) << c.dir << " + " << c.name;
}

}  // namespace
