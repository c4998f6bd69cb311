/*
 * Checks the line reader and the value helpers directly on strings, without a file or the fixture.
 * The reader takes pieces from a source function and hands on lines; the helpers then pick a value
 * out of a line from a given column. Tokens are chained: each call returns the column for the next
 * one, or -1 once the line has ended. The helpers report no errors, so the odd results fixed here
 * are what their callers have to judge.
 */
#include "config/config_tokens.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Pieces as a text-mode stream gives them: at most max characters up to and
// including the next '\n'.
LineSource source_of(std::string text) {
  // Position and text are shared pointers, so they outlive this function and copies of the
  // returned source go on from the same place.
  auto pos = std::make_shared<std::size_t>(0);
  auto data = std::make_shared<std::string>(std::move(text));
  return [pos, data](std::string* out, std::size_t max) {
    out->clear();
    // False means that nothing is left. A last piece without a line end still returns true.
    if (*pos >= data->size()) return false;
    while (*pos < data->size() && out->size() < max) {
      char c = (*data)[(*pos)++];
      out->push_back(c);
      if (c == '\n') break;
    }
    return true;
  };
}

// Collects lines until the reader returns something other than 0; msg then holds what it stored at
// the end.
std::vector<std::string> all_lines(const std::string& text, BoundedText<79>* msg) {
  LineSource src = source_of(text);
  std::vector<std::string> lines;
  ConfigLine line;
  while (config_read_line(src, line, *msg) == 0) lines.push_back(line.str());
  return lines;
}

TEST(ConfigReadLine, SplitsLongLinesSkipsCommentPiecesAndEndsAtNul) {
  BoundedText<79> msg;
  std::string first75(75, 'x');
  std::string comment = "#" + std::string(74, 'c');
  // The s suffix makes this a std::string with its full length; as a plain literal it would end at
  // the \0 and BAUD would not be seen.
  auto lines = all_lines(first75 + "IRQ:5\n" + comment + "\n#whole comment\nPORT:2\0junk\nBAUD:2400"s, &msg);
  // The long comment fills a piece of 75 and is skipped, but its line end arrives as a piece of
  // its own and is kept. The \0 drops the rest of its piece, line end included.
  std::vector<std::string> want = {first75, "IRQ:5\n", "\n", "PORT:2", "BAUD:2400"};
  EXPECT_EQ(lines, want);
  // This text is stored at every end of the stream, even after good lines, so a caller has to
  // replace or ignore it when nothing went wrong.
  EXPECT_EQ(msg, "Fatal File Error!\r\n\r\n");
}

TEST(ConfigReadLine, EmptyStreamEndsAtOnce) {
  BoundedText<79> msg;
  EXPECT_TRUE(all_lines("", &msg).empty());
  EXPECT_EQ(msg, "Fatal File Error!\r\n\r\n");
}

// In mode 1 blanks and commas separate, in mode 0 only commas. The result is the column after the
// separator: JOHN fills columns 5 to 8, column 9 separates, and the next token starts at 10.
TEST(ConfigNextToken, FollowsTheSeparatorAndLengthRules) {
  struct Case {
    std::string line;
    int column, maximum, mode;
    std::string field;
    int next;
  };
  const Case cases[] = {
      {"USER:JOHN SMITH", 5, 16, 1, "JOHN", 10},
      {"USER:JOHN SMITH", 5, 16, 0, "JOHN SMITH", -1},
      {"USER:JOHN,SMITH", 5, 16, 0, "JOHN", 10},
      {"USER: JOHN", 5, 16, 1, "", 6},          // blank after the keyword: empty token
      {"USER:,,X", 5, 16, 1, "", 6},            // two separators: empty token
      {"USER:ABCDEFG,X", 5, 3, 1, "ABCD", 9},   // maximum + 1 stored, nothing consumed
      {"USER:AB#CD", 5, 16, 1, "AB", -1},
      {"USER:AB\r\n", 5, 16, 1, "AB", -1},
      {"USER:AB\n", 5, 16, 1, "AB", -1},
      {"USER:AB", 5, 16, 1, "AB", -1},          // the end of the string
      {"USER:A\tB C", 5, 16, 1, "A\tB", 9},     // a tab is no separator
      {"USER:AB", -1, 16, 1, "", -1},
      {"USER:AB", 40, 16, 1, "", -1},           // past the end: nothing
  };
  for (const Case& c : cases) {
    // A new string for each case, since the function writes over the field without clearing it.
    std::string field;
    int next = config_next_token(c.column, c.line, field, c.maximum, c.mode);
    EXPECT_EQ(field, c.field) << c.line << " mode " << c.mode;
    EXPECT_EQ(next, c.next) << c.line << " mode " << c.mode;
  }
}

TEST(ConfigNextToken, OverwritesTheFieldWithoutClearingIt) {
  std::string field = "115200";
  EXPECT_EQ(config_next_token(0, "LOCK\n", field, 8, 1), -1);
  // Only the first four characters of 115200 are replaced. A caller that uses one field for two
  // tokens has to clear it in between.
  EXPECT_EQ(field, "LOCK00");
  // The terminator is stored too and ends the text.
  EXPECT_EQ(config_next_token(0, "LO", field, 8, 1), -1);
  EXPECT_EQ(field, "LO");
}

// A column of -1 gives an empty token and -1 again, so callers can chain calls and check the
// fields afterwards.
TEST(ConfigNextToken, LaterTokensOfAnEndedLineAreEmpty) {
  std::string a, b, c;
  int col = config_next_token(5, "USER:JOHN\n", a, 16, 1);
  col = config_next_token(col, "USER:JOHN\n", b, 31, 1);
  config_next_token(col, "USER:JOHN\n", c, 9, 1);
  EXPECT_EQ(a, "JOHN");
  EXPECT_EQ(b, "");
  EXPECT_EQ(c, "");
}

// The value replaces the line it came from. At most size less 2 characters stay, so a size of 15
// keeps 13.
TEST(ConfigStringValue, CutsCommentsTrimsAndLimits) {
  struct Case {
    std::string line;
    int size, column;
    std::string value;
  };
  const Case cases[] = {
      {"INIT:AT&F E0 S0=0\n", 50, 5, "AT&F E0 S0=0"},
      {"INIT:ATZ   # reset first\n", 50, 5, "ATZ"},
      {"INIT:ATZ \t \r\n", 50, 5, "ATZ"},
      {"INIT:  ATZ\n", 50, 5, "  ATZ"},        // leading blanks stay
      {"INIT: \n", 50, 5, " \n"},              // white space only: untouched
      {"INIT:\n", 50, 5, "\n"},
      {"INIT:", 50, 5, ""},
      {"RESET:ATZ0123456789ABCDEF\n", 15, 6, "ATZ0123456789"},  // field size less 2
  };
  for (const Case& c : cases) {
    ConfigLine line(c.line);
    config_string_value(line, c.size, c.column);
    EXPECT_EQ(line.str(), c.value) << c.line;
  }
}

TEST(ConfigRestOfLine, CopiesFromTheColumnLineEndIncluded) {
  ConfigLine dest("old");
  config_rest_of_line(dest, "BOOT: 5\n", 5);
  EXPECT_EQ(dest, " 5\n");
  config_rest_of_line(dest, "BOOT:", 5);
  EXPECT_EQ(dest, "");
}

// Conversion stops at the first character that does not fit and gives 0 if there was no digit.
// 4294967301 is 2 to the 32nd plus 5, hence 5; likewise 65537 is 65536 plus 1, hence 1 in 16 bits.
TEST(ConfigNumber, ConvertsLikeTheHostsDecimalRule) {
  struct Case {
    std::string text;
    std::int32_t value;
  };
  const Case cases[] = {{" 5\n", 5},      {"\t-3x", -3}, {"+7", 7},      {"", 0},
                        {"x5", 0},        {"12ab", 12},  {"115200", 115200},
                        {"4294967301", 5},  // wraps at 32 bits
                        {"\xB5" "5", 0}};   // bytes above 126 are neither space nor digit
  for (const Case& c : cases) EXPECT_EQ(config_number(c.text), c.value) << c.text;
  EXPECT_EQ(config_short("65537"), 1);  // kept to 16 bits
  EXPECT_EQ(config_short("-1"), -1);
}

// Without a comma both path and level come back empty or 0, which a line could also mean, so
// has_comma has to be looked at first.
TEST(ConfigPathValue, TakesThePathUpToTheCommaAndTheDigitsRightAfterIt) {
  struct Case {
    std::string line;
    bool comma;
    std::string path;
    std::int16_t level;
  };
  const Case cases[] = {
      {"ACCESS:C:\\FILES\\,5\n", true, "C:\\FILES", 5},
      {"ACCESS:C:\\FILES,5\n", true, "C:\\FILES", 5},
      {"ACCESS:C:\\,5\n", true, "C:\\", 5},
      {"ACCESS:C:,5\n", true, "C:", 5},
      {"ACCESS:C:\\FILES, 5\n", true, "C:\\FILES", 0},
      {"ACCESS:C:\\MY FILES,10x\n", true, "C:\\MY FILES", 10},
      {"ACCESS:C:\\FILES\n", false, "", 0},
  };
  for (const Case& c : cases) {
    // Column 7 is the first one after "ACCESS:".
    PathValue v = config_path_value(c.line, 7);
    EXPECT_EQ(v.has_comma, c.comma) << c.line;
    EXPECT_EQ(v.path, c.path) << c.line;
    EXPECT_EQ(v.level, c.level) << c.line;
  }
}

}  // namespace
