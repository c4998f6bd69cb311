/*
 * Checks the screen routines by what they leave in simulated video memory and in the text
 * console's state. Each test builds a fresh ScreenHost, calls the routines on its HostState and
 * reads the result back, mostly through helpers that count rows and columns from 1. Plain drawing
 * comes first, then the window stack with its saving and restoring, then the cursor shapes. Tests
 * that look for stray writes paint a pattern first and compare cells with a snapshot taken before
 * the call.
 */
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "screen/box_styles.h"
#include "screen/screen_fixture.h"

namespace {

// Fills the screen with a pattern every cell of which differs from its
// neighbours, so a misplaced restore shows.
void paint_pattern(VideoMemory& v) {
  // One column on adds 1 to the character and one row on adds 7, both modulo 90. Characters run
  // from '!' to 'z', so no painted cell is a blank, and attributes stay within 1 to 15.
  for (int r = 0; r < VideoMemory::kRows; ++r) {
    for (int c = 0; c < VideoMemory::kColumns; ++c) {
      v.set_cell(r, c, VideoCell{static_cast<std::uint8_t>('!' + (r * 7 + c) % 90),
                                 static_cast<std::uint8_t>(1 + (r + c) % 15)});
    }
  }
}

TEST(Screen, AttributeIsForegroundPlusSixteenTimesBackground) {
  EXPECT_EQ(screen_attribute(7, 0), 7);
  EXPECT_EQ(screen_attribute(15, 1), 31);
  EXPECT_EQ(screen_attribute(0, 7), 112);
}

TEST(Screen, CentresWithTruncatingDivision) {
  // The expected column is left + (right - left + 1 - length) / 2. For "ab" between 10 and 20 that
  // is 10 + (11 - 2) / 2 = 14.
  struct Case {
    std::string text;
    int left, right;
    int row_written, column;  // where the first character lands
  };
  const Case cases[] = {
      {"Waiting for Ring", 1, 80, 11, 33},  // (80 - 16) / 2 = 32
      {std::string(15, 'x'), 1, 80, 11, 33},  // 65 / 2 truncates to 32
      {"ab", 10, 20, 11, 14},                 // 9 / 2 = 4
      {std::string(15, 'y'), 10, 20, 11, 8},  // -4 / 2 = -2: left of the span
      {std::string(82, 'z'), 1, 80, 1, 1},    // starts at column 0: top-left cell instead
  };
  for (const Case& c : cases) {
    ScreenHost h;
    screen_center_text(h.hs, 11, static_cast<std::int16_t>(c.left),
                       static_cast<std::int16_t>(c.right), 7, c.text);
    // Compares only what fits on the row: the 82-character text is checked for its first 80.
    std::size_t n = std::min<std::size_t>(c.text.size(), 80 - (c.column - 1));
    EXPECT_EQ(h.text_at(c.row_written, c.column, static_cast<int>(n)), c.text.substr(0, n))
        << c.text.size() << " chars between " << c.left << " and " << c.right;
    // A blank just before the text rules out a start one column early; column 1 has no such
    // neighbour.
    if (c.column > 1) {
      EXPECT_EQ(h.at(c.row_written, c.column - 1).ch, ' ');
    }
  }
}

// Columns 75 to 80 hold six characters, so the other four open row 4 with the same attribute. The
// cell after them keeps its initial blank and 0x07.
TEST(Screen, TextRunsOnPastColumnEightyIntoTheNextRow) {
  ScreenHost h;
  screen_put_text(h.hs, 3, 75, 0x1E, "0123456789");
  EXPECT_EQ(h.text_at(3, 75, 6), "012345");
  EXPECT_EQ(h.text_at(4, 1, 4), "6789");
  EXPECT_EQ(h.at(4, 1).attr, 0x1E);
  EXPECT_EQ(h.at(4, 5).ch, ' ');
  EXPECT_EQ(h.at(4, 5).attr, 0x07);
}

// One bad coordinate discards both: row 5 with column 0 lands in row 1, not in row 5.
TEST(Screen, PositionOffTheScreenFallsBackToTheTopLeftCell) {
  const std::pair<int, int> off[] = {{0, 5}, {26, 5}, {5, 0}, {5, 81}, {-3, -3}};
  for (auto [r, c] : off) {
    ScreenHost h;
    screen_put_text(h.hs, static_cast<std::int16_t>(r), static_cast<std::int16_t>(c), 7, "AB");
    EXPECT_EQ(h.text_at(1, 1, 3), "AB ") << r << "," << c;
  }
}

TEST(Screen, WritesPastTheLastCellAreDropped) {
  ScreenHost h;
  // Taken before the write, so text wrapping from the last cell round to the first would show.
  const std::uint8_t before_top = h.video.cells()[0].ch;
  screen_put_text(h.hs, 25, 75, 7, "0123456789");
  EXPECT_EQ(h.text_at(25, 75, 6), "012345");
  EXPECT_EQ(h.at(1, 1).ch, before_top);
  screen_fill(h.hs, 24, 1, 5, 80, 7, '#');  // rows 26.. fall back to the top-left
  EXPECT_EQ(h.row(24), std::string(80, '#'));
  EXPECT_EQ(h.row(25), std::string(80, '#'));
  EXPECT_EQ(h.row(1), std::string(80, '#'));  // rows 26..28 each restarted at row 1
  // A blank row 2 proves that the three surplus rows land on top of each other in row 1 instead of
  // moving down.
  EXPECT_EQ(h.row(2), std::string(80, ' '));
}

TEST(Screen, FillCoversItsRectangleOnly) {
  ScreenHost h;
  paint_pattern(h.video);
  const std::string row10 = h.row(10), row25 = h.row(25);
  // Fourteen rows from row 11 end at 11 + 14 - 1 = 24, so rows 10 and 25 are the nearest that must
  // survive.
  screen_fill(h.hs, 11, 1, 14, 80, 7, ' ');
  EXPECT_EQ(h.row(10), row10);
  for (int r = 11; r <= 24; ++r) EXPECT_EQ(h.row(r), std::string(80, ' ')) << r;
  EXPECT_EQ(h.row(25), row25);

  screen_fill(h.hs, 2, 3, 2, 4, 0x4F, 'x');
  EXPECT_EQ(h.text_at(2, 2, 6).substr(1, 4), "xxxx");
  EXPECT_EQ(h.text_at(3, 3, 4), "xxxx");
  EXPECT_EQ(h.at(3, 6).attr, 0x4F);
  // Row 4 is just below the two-row fill and still holds the pattern, here '!' + 23 = '8'.
  EXPECT_NE(h.at(4, 3).ch, 'x');
}

TEST(Screen, FillOfNoHeightOrWidthWritesNothing) {
  ScreenHost h;
  paint_pattern(h.video);
  // Comparing all cells, attributes included, catches even a single stray write.
  const auto before = h.video.cells();
  for (auto [ht, wd] : {std::pair{0, 5}, {5, 0}, {-1, 5}, {5, -2}}) {
    screen_fill(h.hs, 5, 5, static_cast<std::int16_t>(ht), static_cast<std::int16_t>(wd), 7, '#');
  }
  EXPECT_EQ(h.video.cells(), before);
}

TEST(Screen, BoxOfEachStyleHasItsFrameCharactersInPlace) {
  for (int style = 0; style < kBoxStyleCount; ++style) {
    ScreenHost h;
    paint_pattern(h.video);
    // Arguments are row, column, height, width, inner attribute, frame attribute and style. The
    // far corner is therefore row 5 + 10 - 1 = 14 and column 10 + 60 - 1 = 69.
    screen_draw_box(h.hs, 5, 10, 10, 60, 0x17, 0x1F, static_cast<std::int16_t>(style));
    const BoxStyle& s = kBoxStyles[static_cast<std::size_t>(style)];
    // Style 11 draws its frame in the inner attribute and ignores the frame attribute.
    const std::uint8_t frame = style == 11 ? 0x17 : 0x1F;
    auto expect = [&](int r, int c, std::uint8_t ch, std::uint8_t attr) {
      EXPECT_EQ(h.at(r, c), (VideoCell{ch, attr})) << "style " << style << " at " << r << "," << c;
    };
    expect(5, 10, s.top_left, frame);
    expect(5, 11, s.top, frame);
    expect(5, 68, s.top, frame);
    expect(5, 69, s.top_right, frame);
    expect(6, 10, s.left, frame);
    expect(13, 10, s.left, frame);
    expect(6, 69, s.right, frame);
    expect(13, 69, s.right, frame);
    expect(14, 10, s.bottom_left, frame);
    expect(14, 11, s.bottom, frame);
    expect(14, 68, s.bottom, frame);
    expect(14, 69, s.bottom_right, frame);
    expect(6, 11, ' ', 0x17);
    expect(13, 68, ' ', 0x17);
    // Pattern attributes stay below 0x10, so 0x1F out here could only come from the box.
    EXPECT_NE(h.at(5, 9).attr, 0x1F);  // nothing outside
    EXPECT_NE(h.at(15, 10).attr, 0x1F);
    EXPECT_NE(h.at(5, 70).attr, 0x1F);
  }
}

TEST(Screen, DoubleLineBoxLooksAsDrawn) {
  ScreenHost h;
  screen_draw_box(h.hs, 1, 1, 3, 4, 7, 7, 0);
  EXPECT_EQ(h.text_at(1, 1, 4), "\xC9\xCD\xCD\xBB");
  // Width 4 leaves two blank columns between the sides, and height 3 leaves one such row.
  EXPECT_EQ(h.text_at(2, 1, 4), "\xBA  \xBA");
  EXPECT_EQ(h.text_at(3, 1, 4), "\xC8\xCD\xCD\xBC");
}

TEST(Screen, StylesOutOfRangeDrawStyleZero) {
  ScreenHost zero;
  screen_draw_box(zero.hs, 3, 3, 6, 20, 0x17, 0x4E, 0);
  // 12 is one past style 11, and -32768 is the lowest value std::int16_t holds. Comparing with a
  // box drawn as style 0 covers characters and both attributes.
  for (int style : {12, -1, 99, -32768}) {
    ScreenHost h;
    screen_draw_box(h.hs, 3, 3, 6, 20, 0x17, 0x4E, static_cast<std::int16_t>(style));
    EXPECT_EQ(h.video.cells(), zero.video.cells()) << style;
  }
}

TEST(Screen, SmallBoxesDoNotWriteOutsideTheirCorners) {
  ScreenHost h;
  paint_pattern(h.video);
  const auto before = h.video.cells();
  // All four corners of a 1 by 1 box share one cell, so the drawing order decides what stays
  // there.
  screen_draw_box(h.hs, 10, 10, 1, 1, 7, 7, 2);
  // A 2 by 2 box is nothing but corners: edges and inside have no length and must write nothing.
  screen_draw_box(h.hs, 12, 10, 2, 2, 7, 7, 2);
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      bool inside = (r == 10 && c == 10) || (r >= 12 && r <= 13 && c >= 10 && c <= 11);
      if (!inside) {
        // The snapshot is one row-major array counted from 0, so row 10, column 10 is index 9 * 80
        // + 9 = 729. ASSERT stops at the first mismatch instead of reporting up to 2000 cells.
        ASSERT_EQ(h.at(r, c), before[static_cast<std::size_t>((r - 1) * 80 + c - 1)]);
      }
    }
  }
  EXPECT_EQ(h.at(10, 10).ch, 0xD9);  // the last corner drawn wins
  EXPECT_EQ(h.text_at(12, 10, 2), "\xDA\xBF");
  EXPECT_EQ(h.text_at(13, 10, 2), "\xC0\xD9");
}

TEST(Screen, DirectVideoLeavesTheConsoleCursorAlone) {
  ScreenHost h;
  // The console takes x before y, while the screen routines take the row first. The video cursor
  // counts from 0, so column 7, row 3 reads back below as row 2, column 6.
  h.console.go_to(7, 3);
  screen_put_text(h.hs, 20, 20, 7, "text");
  screen_center_text(h.hs, 11, 1, 80, 7, "centre");
  screen_fill(h.hs, 1, 1, 2, 2, 7, '#');
  screen_draw_box(h.hs, 5, 5, 4, 4, 7, 7, 0);
  EXPECT_EQ(h.console.where_x(), 7);
  EXPECT_EQ(h.console.where_y(), 3);
  EXPECT_EQ(h.video.cursor_row(), 2);
  EXPECT_EQ(h.video.cursor_column(), 6);
}

TEST(Screen, OpenTitleCloseLeavesScreenAndConsoleAsBefore) {
  struct Setup {
    const char* name;
    bool inner_window;
  };
  for (Setup setup : {Setup{"whole screen", false}, Setup{"inside a text window", true}}) {
    ScreenHost h;
    paint_pattern(h.video);
    // With a text window already set, closing must bring back that window, not the whole screen.
    if (setup.inner_window) h.console.set_window(3, 2, 78, 24);
    h.console.set_attribute(0x1E);
    h.console.go_to(12, 9);
    const auto cells = h.video.cells();
    const TextInfo info = h.console.info();
    const int cursor_row = h.video.cursor_row(), cursor_column = h.video.cursor_column();

    screen_open_window(h.hs, 5, 10, 10, 60, 0x17, 0x1F, 0);
    screen_window_title(h.hs, " Download ", 0x1E, 0);
    screen_put_text(h.hs, 7, 12, 0x17, "Blocks :");
    screen_goto(h.hs, 3, 18);
    // From row 3 of a window ten rows high, this many newlines run past the bottom and scroll it.
    // The restore must therefore undo moved text as well as overwritten cells.
    h.console.put_text("42\n\n\n\n\n\n\n\n\n\n\n\nscrolled");
    screen_close_window(h.hs);

    EXPECT_EQ(h.video.cells(), cells) << setup.name;
    EXPECT_EQ(h.console.info(), info) << setup.name;
    EXPECT_EQ(h.video.cursor_row(), cursor_row);
    EXPECT_EQ(h.video.cursor_column(), cursor_column);
    // -1 means that no window is open; otherwise top is the index of the uppermost one.
    EXPECT_EQ(h.hs.screen.top, -1);
  }
}

TEST(Screen, OpenWindowSetsTheConsoleWindowToTheBox) {
  ScreenHost h;
  h.console.set_attribute(0x70);
  screen_open_window(h.hs, 5, 10, 10, 60, 0x17, 0x1F, 0);
  TextInfo t = h.console.info();
  // The console window takes in the frame itself, so console row 1, column 1 is the box's top-left
  // corner.
  EXPECT_EQ(t.win_left, 10);
  EXPECT_EQ(t.win_top, 5);
  EXPECT_EQ(t.win_right, 69);
  EXPECT_EQ(t.win_bottom, 14);
  EXPECT_EQ(t.cursor_x, 1);
  EXPECT_EQ(t.cursor_y, 1);
  EXPECT_EQ(h.hs.screen.top, 0);
  EXPECT_EQ(h.hs.screen.windows[0].box_style, 0);
  EXPECT_EQ(h.hs.screen.windows[0].frame_attr, 0x1F);
  // The entry keeps the console state from before the opening, hence 0x70 and not a colour of the
  // box.
  EXPECT_EQ(h.hs.screen.windows[0].console.attribute, 0x70);

  // Window-relative console positions, as the transfer counters use them.
  screen_goto(h.hs, 3, 18);
  // Row 3, column 18 of the window is screen row 5 + 3 - 1 = 7 and column 10 + 18 - 1 = 27.
  h.console.put_text("17");
  EXPECT_EQ(h.text_at(7, 27, 2), "17");

  // The title sits in the top border, centred over the box's outer columns.
  screen_window_title(h.hs, "Title", 0x1E, 0);
  EXPECT_EQ(h.text_at(5, 37, 5), "Title");  // 10 + (60 - 5) / 2
  // A last argument of 1 puts the title in the bottom border, row 14, where 0 chose the top one.
  screen_window_title(h.hs, "Low", 0x1E, 1);
  EXPECT_EQ(h.text_at(14, 38, 3), "Low");  // 10 + 57 / 2
  EXPECT_EQ(h.at(14, 38).attr, 0x1E);
}

TEST(Screen, ShellWindowBlanksTheWholeScreenAndCloseBringsItBack) {
  ScreenHost h;
  paint_pattern(h.video);
  const auto cells = h.video.cells();
  const std::int16_t a = screen_attribute(7, 0);
  screen_open_window(h.hs, 1, 1, 25, 80, a, a, 11);
  // The box spans all 25 by 80 cells, so this also requires the frame of style 11 to be made of
  // blanks.
  for (const VideoCell& c : h.video.cells()) ASSERT_EQ(c, (VideoCell{' ', 7}));
  h.console.put_text("C:\\>");
  EXPECT_EQ(h.text_at(1, 1, 4), "C:\\>");
  screen_close_window(h.hs);
  EXPECT_EQ(h.video.cells(), cells);
}

TEST(Screen, EleventhWindowChangesNothing) {
  ScreenHost h;
  paint_pattern(h.video);
  const auto original = h.video.cells();
  // Each window sits one cell further in on every side; the tenth starts at row 10, column 10 and
  // is 7 rows by 62 columns. Together they fill the stack, indexes 0 to 9.
  for (int i = 0; i < 10; ++i) {
    screen_open_window(h.hs, static_cast<std::int16_t>(1 + i), static_cast<std::int16_t>(1 + i),
                       static_cast<std::int16_t>(25 - 2 * i), static_cast<std::int16_t>(80 - 2 * i),
                       static_cast<std::int16_t>(i + 1), 7, static_cast<std::int16_t>(i));
  }
  EXPECT_EQ(h.hs.screen.top, 9);
  const auto cells = h.video.cells();
  const TextInfo info = h.console.info();
  // The refused call must leave the stack as it was too, or the ten closes below would no longer
  // pair with the ten opens.
  screen_open_window(h.hs, 2, 2, 5, 5, 0x4F, 0x4F, 4);
  EXPECT_EQ(h.hs.screen.top, 9);
  EXPECT_EQ(h.video.cells(), cells);
  EXPECT_EQ(h.console.info(), info);

  for (int i = 0; i < 10; ++i) screen_close_window(h.hs);
  EXPECT_EQ(h.hs.screen.top, -1);
  EXPECT_EQ(h.video.cells(), original);
  screen_close_window(h.hs);  // none open: nothing happens
  EXPECT_EQ(h.video.cells(), original);
  // The first window was opened over an untouched console, so unwinding the stack must end at the
  // default TextInfo.
  EXPECT_EQ(h.console.info(), TextInfo{});
}

TEST(Screen, CursorShapesFollowTheVideoMode) {
  struct Case {
    std::uint8_t mode;
    std::uint8_t show_start, show_end;
  };
  for (Case c : {Case{3, 0x06, 0x07}, Case{7, 0x0C, 0x0D}}) {
    ScreenHost h;
    h.video.set_mode(c.mode);
    // The ScreenHost constructor has already run screen_init in the starting mode; it runs again
    // here so that the shapes follow the mode just set.
    screen_init(h.hs);
    screen_cursor(h.hs, 0);
    // The hidden shape is the same in both modes; only the visible one differs.
    EXPECT_EQ(h.video.cursor_start(), 0x2F);
    EXPECT_EQ(h.video.cursor_end(), 0x0F);
    EXPECT_FALSE(h.video.cursor_visible());
    screen_cursor(h.hs, 1);
    EXPECT_EQ(h.video.cursor_start(), c.show_start);
    EXPECT_EQ(h.video.cursor_end(), c.show_end);
    EXPECT_TRUE(h.video.cursor_visible());
  }
}

}  // namespace
