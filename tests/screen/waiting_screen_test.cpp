/*
 * Checks the text drawn while the host waits for a call. Each test sets fields of HostState, calls
 * waiting_screen and reads rows back from video memory, covering placement, redrawing after a
 * settings change, and what must stay untouched.
 */
#include "screen/waiting_screen.h"

#include <gtest/gtest.h>

#include "screen/screen_fixture.h"

namespace {

TEST(WaitingScreen, CentredLinesOnTheirRows) {
  ScreenHost h;
  h.hs.settings.ringback = 1;
  h.hs.settings.chat_enabled = 1;
  h.hs.text_attr = 0x1E;
  waiting_screen(h.hs);
  struct Line {
    int row, column;
    std::string text;
  };
  const Line lines[] = {
      {7, 29, " Corvalen Plus - V1.11 "},
      {11, 33, "Waiting for Ring"},
      {12, 32, " Ringback Enabled "},
      {14, 31, "Chat Mode <ENABLED> "},
      {16, 23, "Press <RETURN> once for local logon"},
      {17, 24, "Press <ESC> to exit Corvalen Plus"},
      {20, 26, "Press <F1> to toggle Chat Mode"},
  };
  for (const Line& l : lines) {
    // Pads to all 80 columns, so stray text beside the line fails too.
    std::string expected = std::string(static_cast<std::size_t>(l.column - 1), ' ') + l.text;
    expected.resize(80, ' ');
    EXPECT_EQ(h.row(l.row), expected) << "row " << l.row;
    EXPECT_EQ(h.at(l.row, l.column).attr, 0x1E);
  }
  for (int r : {1, 6, 8, 10, 13, 15, 18, 19, 21, 25}) EXPECT_EQ(h.row(r), std::string(80, ' ')) << r;
}

TEST(WaitingScreen, OtherStatesOverwriteTheirRows) {
  ScreenHost h;
  h.hs.settings.ringback = 1;
  h.hs.settings.chat_enabled = 1;
  waiting_screen(h.hs);
  h.hs.settings.ringback = 0;
  h.hs.settings.chat_enabled = 0;
  // Drawn over the first screen without clearing. The ringback text grows from 18 to 22 characters
  // and both chat texts are 20 long, so nothing old shows through.
  waiting_screen(h.hs);
  EXPECT_EQ(h.text_at(12, 30, 22), " Ringback Not Enabled ");
  EXPECT_EQ(h.text_at(14, 31, 20), "Chat Mode <DISABLED>");
}

TEST(WaitingScreen, LeavesTheCursorAndTheRestAlone) {
  ScreenHost h;
  h.console.put_text("left over");
  screen_cursor(h.hs, 0);
  waiting_screen(h.hs);
  EXPECT_EQ(h.text_at(1, 1, 9), "left over");
  // Nine characters written from column 1 leave the cursor at 10.
  EXPECT_EQ(h.console.where_x(), 10);
  EXPECT_FALSE(h.video.cursor_visible());
}

}  // namespace
