/*
 * Checks that an 80 by 25 video memory is drawn on terminals of different sizes without redrawing
 * what is already there. A frame copied from video memory is compared with an earlier one to find
 * runs of changed cells, and a viewport gives the offset of the grid on the terminal. The renderer
 * tests write cells, call repaint() and read the picture back from a FakeSurface, whose counters
 * show how many cells, wipes and beeps it took.
 */
#include "real/tty/screen_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_terminal.h"

namespace {

// The column just counts up and nothing wraps, so the text has to fit in its row.
void put(VideoMemory& v, int row, int column, const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    v.set_cell(row, column + static_cast<int>(i), VideoCell{static_cast<std::uint8_t>(s[i]), 7});
  }
}

TEST(FrameChanges, RunsOfChangedCellsPerRow) {
  VideoMemory v;
  Frame before = Frame::of(v);
  EXPECT_TRUE(frame_changes(&before, before).empty());

  put(v, 0, 0, "ab");
  put(v, 0, 5, "c");
  v.set_cell(24, 79, VideoCell{' ', 0x70});  // same character, other attribute
  Frame after = Frame::of(v);
  // A run is row, first column and length. The untouched columns 2 to 4 split row 0 into two runs,
  // and a change of attribute alone is enough to report cell 24, 79.
  EXPECT_EQ(frame_changes(&before, after),
            (std::vector<CellRun>{{0, 0, 2}, {0, 5, 1}, {24, 79, 1}}));

  // With no earlier frame to compare with, every cell counts as changed: one run of 80 for each of
  // the 25 rows.
  std::vector<CellRun> all = frame_changes(nullptr, after);
  ASSERT_EQ(all.size(), 25u);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(all[static_cast<std::size_t>(r)], (CellRun{r, 0, 80}));
}

TEST(Viewport, CentresOnLargeTerminalsAndClipsTheMiddleOnSmallOnes) {
  struct Case {
    int rows, columns, top, left;
  };
  // top and left are where grid cell 0, 0 lands, half the spare space with the half rounded toward
  // zero. 60 rows give (60 - 25) / 2 = 17, and 10 rows give (10 - 25) / 2 = -7, which cuts off the
  // top seven grid rows. One row or column more or less than the grid leaves the offset at 0.
  for (Case c : {Case{25, 80, 0, 0}, Case{24, 80, 0, 0}, Case{60, 200, 17, 60},
                 Case{10, 40, -7, -20}, Case{26, 81, 0, 0}, Case{0, 0, -12, -40}}) {
    Viewport v = viewport_for(c.rows, c.columns);
    EXPECT_EQ(v.top, c.top) << c.rows << "x" << c.columns;
    EXPECT_EQ(v.left, c.left) << c.rows << "x" << c.columns;
  }
}

TEST(ScreenRenderer, RepaintsOnlyWhatChanged) {
  VideoMemory v;
  FakeSurface s(25, 80);
  ScreenRenderer r(v, s);
  put(v, 10, 32, "Waiting for Ring");
  r.repaint();
  EXPECT_EQ(s.wipes, 1);
  // The first repaint has no earlier picture to rely on, so it draws the whole grid, 25 * 80
  // cells.
  EXPECT_EQ(s.drawn_cells, 2000);
  EXPECT_EQ(s.row(10).substr(32, 16), "Waiting for Ring");

  s.drawn_cells = 0;
  r.repaint();
  EXPECT_EQ(s.drawn_cells, 0);

  put(v, 13, 30, "Chat Mode <ENABLED> ");
  r.repaint();
  s.drawn_cells = 0;
  put(v, 13, 30, "Chat Mode <DISABLED>");
  put(v, 13, 30, "Chat Mode <ENABLED> ");  // back to what was drawn
  // Two writes that cancel out cost nothing, because the grid is compared with what was last drawn
  // and not tracked write by write.
  r.repaint();
  EXPECT_EQ(s.drawn_cells, 0);
  put(v, 13, 30, "Chat Mode <DISABLED>");
  r.repaint();
  // The shared start up to the '<' is left alone; behind it the text is shifted by one letter, so
  // all nine cells differ.
  EXPECT_EQ(s.drawn_cells, 9);  // "ENABLED> " against "DISABLED>"
  EXPECT_EQ(s.row(13).substr(30, 20), "Chat Mode <DISABLED>");
  EXPECT_EQ(s.wipes, 1);
}

// The pump sleeps unless the grid changed since it was drawn.
TEST(ScreenRenderer, AsksForATurnOnlyWhileSomethingIsLeftToDraw) {
  VideoMemory v;
  FakeSurface s(25, 80);
  ScreenRenderer r(v, s);
  EXPECT_EQ(r.next_wakeup_ms(), 0) << "never drawn";
  r.repaint();
  EXPECT_EQ(r.next_wakeup_ms(), -1);
  put(v, 10, 32, "Waiting for Ring");
  EXPECT_EQ(r.next_wakeup_ms(), 0);
  r.service({}, 0);
  EXPECT_EQ(r.next_wakeup_ms(), -1);
  // A bell changes no cell, yet it must ask for a turn, or it would stay silent until something
  // else is drawn.
  v.ring_bell();
  EXPECT_EQ(r.next_wakeup_ms(), 0);
  r.repaint();
  // The repaint before this settles the bell, so the 0 below comes from repaint_all() alone. That
  // call draws nothing itself; it leaves the work to the next repaint().
  r.repaint_all();
  EXPECT_EQ(r.next_wakeup_ms(), 0) << "a disturbed terminal is drawn anew";
  r.repaint();
  EXPECT_EQ(r.next_wakeup_ms(), -1);
}

TEST(ScreenRenderer, SmallTerminalShowsTheMiddleWithoutDrawingOffIt) {
  VideoMemory v;
  FakeSurface s(10, 40);
  ScreenRenderer r(v, s);
  put(v, 10, 32, "Waiting for Ring");  // grid row 11, columns 33..48
  put(v, 0, 0, "top-left");
  put(v, 24, 70, "bottom-right");
  r.repaint();  // the fake fails any draw off its picture
  // A 10 by 40 terminal has the offsets -7 and -20, so grid row 10 shows on row 3 and grid column
  // 32 on column 12.
  EXPECT_EQ(s.row(10 - 7).substr(32 - 20, 16), "Waiting for Ring");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(s.row(i).find("top-left"), std::string::npos);
}

TEST(ScreenRenderer, LargeTerminalShowsTheGridCentred) {
  VideoMemory v;
  FakeSurface s(60, 200);
  ScreenRenderer r(v, s);
  put(v, 0, 0, "X");
  put(v, 24, 79, "Y");
  r.repaint();
  EXPECT_EQ(s.row(17)[60], 'X');
  EXPECT_EQ(s.row(17 + 24)[60 + 79], 'Y');
  // The fake shows '.' where nothing was drawn, so the cells just above and to the left of the
  // grid's corner must still hold it.
  EXPECT_EQ(s.row(16)[60], '.');
  EXPECT_EQ(s.row(17)[59], '.');
}

TEST(ScreenRenderer, ResizeWipesAndRedrawsEverything) {
  VideoMemory v;
  FakeSurface s(25, 80);
  ScreenRenderer r(v, s);
  put(v, 5, 5, "hello");
  r.repaint();
  s.resize(30, 100);
  s.drawn_cells = 0;
  r.repaint();  // a new size alone tells the renderer
  EXPECT_EQ(s.wipes, 2);
  EXPECT_EQ(s.drawn_cells, 2000);
  // The new size also moves the grid: (30 - 25) / 2 = 2 rows down and (100 - 80) / 2 = 10 columns
  // to the right.
  EXPECT_EQ(s.row(2 + 5).substr(10 + 5, 5), "hello");

  s.drawn_cells = 0;
  r.repaint_all();  // the terminal's picture can no longer be trusted
  r.repaint();
  EXPECT_EQ(s.wipes, 3);
  EXPECT_EQ(s.drawn_cells, 2000);
}

TEST(ScreenRenderer, CursorFollowsTheHardwareCursorAndItsShape) {
  VideoMemory v;
  FakeSurface s(60, 200);
  ScreenRenderer r(v, s);
  v.set_cursor_position(3, 4);
  r.repaint();
  EXPECT_TRUE(s.cursor_visible);
  EXPECT_EQ(s.cursor_row, 17 + 3);
  EXPECT_EQ(s.cursor_column, 60 + 4);
  // 0x2F has bit 5 set, which on PC video hardware switches the cursor off. The shape 0x06, 0x07
  // below does not, and brings it back at the same position.
  v.set_cursor_shape(0x2F, 0x0F);
  r.repaint();
  EXPECT_FALSE(s.cursor_visible);
  v.set_cursor_shape(0x06, 0x07);
  r.repaint();
  EXPECT_TRUE(s.cursor_visible);

  FakeSurface small(10, 40);
  ScreenRenderer r2(v, small);
  // With the offsets -7 and -20 this cell would land outside the terminal, so the cursor has to be
  // hidden instead of placed.
  v.set_cursor_position(0, 0);  // off the clipped picture
  r2.repaint();
  EXPECT_FALSE(small.cursor_visible);
}

TEST(ScreenRenderer, BellRingsOncePerBel) {
  VideoMemory v;
  v.ring_bell();  // before the renderer started: not rung again
  FakeSurface s(25, 80);
  ScreenRenderer r(v, s);
  r.repaint();
  EXPECT_EQ(s.beeps, 0);
  v.ring_bell();
  r.repaint();
  // A second repaint with no new bell shows that one ring is not repeated turn after turn.
  r.repaint();
  EXPECT_EQ(s.beeps, 1);
}

TEST(ScreenRenderer, TinyOrEmptyTerminalDrawsNothingAndDoesNotFail) {
  VideoMemory v;
  put(v, 12, 40, "x");
  // No cells at all, a single cell, and terminals too small in just one direction. For 0 by 0 the
  // bound below means that nothing is drawn.
  for (auto [rows, cols] : {std::pair{0, 0}, {1, 1}, {3, 200}, {60, 2}}) {
    FakeSurface s(rows, cols);
    ScreenRenderer r(v, s);
    r.repaint();
    EXPECT_LE(s.drawn_cells, rows * cols);
  }
}

TEST(CellLook, AttributeBitsAsDosShowsThem) {
  CellLook l = look_of(0x1E);
  EXPECT_EQ(l.foreground, 14);
  EXPECT_EQ(l.background, 1);
  EXPECT_FALSE(l.blink);
  // The low four bits are the foreground, the next three the background and the top bit is blink.
  // The 0xC in 0xCF is 8 + 4, so the background is 4 and the 8 means blinking; read as one number
  // it would wrongly give 12.
  l = look_of(0xCF);
  EXPECT_EQ(l.foreground, 15);
  EXPECT_EQ(l.background, 4);
  EXPECT_TRUE(l.blink);
}

}  // namespace
