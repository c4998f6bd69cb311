/*
 * Drives a text console with strings and control characters and checks the result in video memory,
 * where the cells, the hardware cursor and the bell count live. The console counts columns and
 * rows from 1, relative to its window, while video memory counts cells from 0, so many
 * expectations convert between the two. A recording console is attached as a mirror and is
 * compared with the raw text in the first test.
 */
#include "pc/text_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/screen_text.h"
#include "sim/recording_console.h"

namespace {

struct ConsoleTest : ::testing::Test {
  VideoMemory video;
  RecordingConsole mirror;
  // Declared after video and mirror because members are initialised in order and con is built from
  // both.
  TextConsole con{video, &mirror};

  std::string row(int r) { return screen_row(video, r); }
  // Row and column are screen positions from 1, whatever window is set.
  std::string text(int r, int c, int n) { return row(r).substr(c - 1, n); }
};

TEST_F(ConsoleTest, LineEndsAndCarriageReturns) {
  // A lone LF also returns to column 1. The last CR only moves the cursor, so T overwrites the t
  // of "three" and leaves it at column 2.
  con.put_text("one\ntwo\r\nthree\rT");
  EXPECT_EQ(text(1, 1, 4), "one ");
  EXPECT_EQ(text(2, 1, 4), "two ");
  EXPECT_EQ(text(3, 1, 5), "Three");
  EXPECT_EQ(con.where_x(), 2);
  EXPECT_EQ(con.where_y(), 3);
  EXPECT_EQ(mirror.text(), "one\ntwo\r\nthree\rT");
}

TEST_F(ConsoleTest, TabBackspaceAndBell) {
  // The tab goes from column 3 to the next stop at column 9, where c lands. Two backspaces from
  // column 10 then put X in column 8.
  con.put_text("ab\tc");
  EXPECT_EQ(text(1, 1, 10), "ab      c ");
  con.put_text("\b\bX");
  EXPECT_EQ(text(1, 7, 4), " Xc ");  // backspace moves without erasing
  con.put_text("\r\b\b!");
  EXPECT_EQ(text(1, 1, 2), "!b");  // not past the left edge
  const auto bells = video.bells();
  con.put_text("\a");
  EXPECT_EQ(video.bells(), bells + 1);
  EXPECT_EQ(con.where_x(), 2);
}

TEST_F(ConsoleTest, WrapsAtTheWindowEdgeAndScrollsInsideTheWindow) {
  for (int r = 0; r < 25; ++r) video.set_cell(r, 0, VideoCell{'#', 7});
  // Video row 9 is screen row 10, directly below the window, so a scroll that reached one row too
  // far would disturb it.
  for (int c = 0; c < 80; ++c) video.set_cell(9, c, VideoCell{'=', 7});
  ASSERT_TRUE(con.set_window(11, 5, 20, 9));  // 10 columns, 5 rows
  con.set_attribute(0x1F);
  con.put_text("0123456789ABC");
  EXPECT_EQ(text(5, 11, 10), "0123456789");
  EXPECT_EQ(text(6, 11, 3), "ABC");
  // Rows 5 and 6 are taken, so l3 to l5 fill rows 7 to 9 and the line end before l6 scrolls the
  // window by one.
  con.put_text("\nl3\nl4\nl5\nl6");
  EXPECT_EQ(text(5, 11, 10), "ABC       ");  // the first line scrolled out
  EXPECT_EQ(text(8, 11, 2), "l5");
  EXPECT_EQ(text(9, 11, 10), "l6        ");
  con.put_text("\n");
  EXPECT_EQ(text(8, 11, 2), "l6");
  EXPECT_EQ(text(9, 11, 10), "          ");
  EXPECT_EQ(video.cell(8, 10).attr, 0x1F);  // the new line in the text attribute
  // Outside the window nothing moved.
  for (int r = 1; r <= 25; ++r) {
    if (r != 10) {
      EXPECT_EQ(row(r)[0], '#') << r;
    }
  }
  EXPECT_EQ(row(10), std::string(80, '='));
  EXPECT_EQ(text(5, 1, 10), "#         ");
}

TEST_F(ConsoleTest, WritingTheLastCellOfTheScreenScrolls) {
  con.put_text("top");
  // Writing Z moves the cursor past column 80 of row 25, which scrolls at once: Z ends up in row
  // 24 and "top" is lost from row 1.
  con.go_to(80, 25);
  con.put_text("Z");
  EXPECT_EQ(text(24, 80, 1), "Z");
  EXPECT_EQ(text(25, 1, 80), std::string(80, ' '));
  EXPECT_EQ(con.where_y(), 25);
  EXPECT_EQ(con.where_x(), 1);
  EXPECT_EQ(text(1, 1, 3), "   ");
}

TEST_F(ConsoleTest, InvalidWindowsAndPositionsAreIgnored) {
  ASSERT_TRUE(con.set_window(10, 5, 30, 15));
  con.go_to(4, 3);
  const TextInfo before = con.info();
  // In turn: left below 1, right past 80, bottom past 25, left beyond right, top beyond bottom.
  for (auto [l, t, r, b] : std::vector<std::array<int, 4>>{
           {0, 1, 10, 10}, {1, 1, 81, 10}, {1, 1, 10, 26}, {20, 1, 10, 10}, {1, 12, 10, 11}}) {
    EXPECT_FALSE(con.set_window(l, t, r, b));
  }
  // The window is 21 columns by 11 rows, so column 22 and row 12 are the first positions outside
  // it.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 1}, {22, 1}, {1, 12}, {1, 0}}) {
    EXPECT_FALSE(con.go_to(x, y));
  }
  EXPECT_EQ(con.info(), before);
  EXPECT_EQ(video.cursor_row(), 5 + 3 - 2);
  EXPECT_EQ(video.cursor_column(), 10 + 4 - 2);
}

TEST_F(ConsoleTest, SetWindowHomesTheCursor) {
  con.go_to(30, 20);
  ASSERT_TRUE(con.set_window(5, 6, 50, 20));
  TextInfo t = con.info();
  EXPECT_EQ(t.cursor_x, 1);
  EXPECT_EQ(t.cursor_y, 1);
  EXPECT_EQ(video.cursor_row(), 5);
  EXPECT_EQ(video.cursor_column(), 4);
}

TEST_F(ConsoleTest, SavesAndRestoresRectangles) {
  con.put_text("abcdef\nghijkl");
  // Two rows of three cells, two bytes each: character, then attribute, row by row. The second row
  // therefore starts at byte 6.
  std::vector<std::uint8_t> saved(2 * 3 * 2);
  ASSERT_TRUE(con.save_rect(2, 1, 4, 2, saved));
  EXPECT_EQ(saved[0], 'b');
  EXPECT_EQ(saved[1], 7);
  EXPECT_EQ(saved[6], 'h');
  con.clear_window();
  ASSERT_TRUE(con.restore_rect(3, 10, 5, 11, saved));
  EXPECT_EQ(text(10, 1, 6), "  bcd ");
  EXPECT_EQ(text(11, 1, 6), "  hij ");
  std::vector<std::uint8_t> small(4);
  EXPECT_FALSE(con.save_rect(2, 1, 4, 2, small));
  EXPECT_FALSE(con.restore_rect(2, 1, 4, 2, small));
  EXPECT_FALSE(con.save_rect(0, 1, 4, 2, saved));
  // This rectangle also needs 12 bytes, so the buffer fits and only the screen bounds can refuse
  // it.
  EXPECT_FALSE(con.restore_rect(79, 25, 81, 26, saved));
}

TEST_F(ConsoleTest, ClearBlanksOnlyTheWindow) {
  con.put_text(std::string(80 * 3, 'x'));
  ASSERT_TRUE(con.set_window(3, 2, 6, 2));
  con.set_attribute(0x70);
  con.put_text("yy");
  // Clearing uses the current attribute and homes the cursor, which "yy" had moved to column 3.
  con.clear_window();
  EXPECT_EQ(text(2, 1, 8), "xx    xx");
  EXPECT_EQ(video.cell(1, 2).attr, 0x70);
  EXPECT_EQ(row(1), std::string(80, 'x'));
  EXPECT_EQ(con.where_x(), 1);
}

TEST_F(ConsoleTest, ScreenTextKeepsLeadingBlankRowsAndCutsTrailingOnes) {
  con.put_text("\n\n\nCorvalen Execution Aborted!\n\n\xC9\xCD\n");
  EXPECT_EQ(screen_text(video, true), "\n\n\nCorvalen Execution Aborted!\n\n\u2554\u2550\n");
  EXPECT_EQ(screen_text(video, false), "\n\n\nCorvalen Execution Aborted!\n\n+=\n");
  VideoMemory blank;
  EXPECT_EQ(screen_text(blank, true), "");
}

}  // namespace
