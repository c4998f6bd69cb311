/*
 * Draws text, fills and boxes straight into video memory and keeps a stack of saved windows in
 * hs.screen. Drawing goes through VideoWriter, which turns a row and column into a byte offset and
 * writes character and attribute pairs from there. Opening a window saves the console's state and
 * the cells of its text window one level up the stack; closing puts them back from the top level,
 * so windows close in the reverse order of opening. screen_init has to run first: it empties the
 * stack and records the video mode that screen_cursor goes by.
 */
#include "screen/screen.h"

#include <new>

#include "machine/machine.h"
#include "pc/text_console.h"
#include "screen/box_styles.h"
#include "state/host_state.h"

namespace {

constexpr int kRows = VideoMemory::kRows;
constexpr int kColumns = VideoMemory::kColumns;

TextConsole& console_of(const HostState& hs) { return *hs.machine->text_console; }

// The write position: one offset into video memory, set from a row and a
// column and advanced byte by byte, so that text longer than what is left of
// its row runs on into the next row, as the status windows' lines expect.
class VideoWriter {
 public:
  explicit VideoWriter(VideoMemory& video) : video_(video) {}

  void set_position(int row, int column) {
    // Rows and columns count from 1, so each is tested after taking one off; row 0 or column 0 is
    // as far off the screen as a value past the last.
    if (row - 1 < 0 || row - 1 >= kRows || column - 1 < 0 || column - 1 >= kColumns) {
      offset_ = 0;
    } else {
      // Two bytes to a cell: with 80 columns, row 2, column 3 gives 1 * 80 * 2 + 2 * 2 = 164.
      offset_ = (row - 1) * kColumns * 2 + (column - 1) * 2;
    }
  }
  // The character byte comes before its attribute, and the offset ends on the next cell, so
  // successive calls write neighbouring cells.
  void write_cell(int attr, int ch) {
    video_.write_byte(offset_++, static_cast<std::uint8_t>(ch));
    video_.write_byte(offset_++, static_cast<std::uint8_t>(attr));
  }

 private:
  VideoMemory& video_;
  int offset_ = 0;
};

void put_text(VideoMemory& video, int row, int column, int attr, std::string_view text) {
  VideoWriter w(video);
  w.set_position(row, column);
  // The cast keeps characters above 0x7F, such as the line-drawing ones, positive when they widen
  // to int.
  for (char c : text) w.write_cell(attr, static_cast<unsigned char>(c));
}

void fill(VideoMemory& video, int row, int column, int height, int width, int attr, int ch) {
  VideoWriter w(video);
  for (int r = 0; r < height; ++r) {
    // The position is set afresh for each row, so a row that ran past the last column does not
    // shift the one below. A height or width of zero or less writes nothing.
    w.set_position(row + r, column);
    for (int c = 0; c < width; ++c) w.write_cell(attr, ch);
  }
}

void put_cell(VideoMemory& video, int row, int column, int attr, int ch) {
  VideoWriter w(video);
  w.set_position(row, column);
  w.write_cell(attr, ch);
}

// Draws the frame clockwise in no strict sense but top, sides, bottom, then blanks the inside. The
// edges are two cells shorter than the box, leaving the corners alone; at width or height 2
// nothing is left between them and those fills do nothing.
void draw_box(VideoMemory& video, int row, int column, int height, int width, int inside_attr,
              int frame_attr, int style) {
  if (style == kBoxStyleNoFrame) frame_attr = inside_attr;
  const BoxStyle& s = box_style(style);
  // The last column and row belong to the box: column 10 with width 20 ends at 29.
  const int right = column + width - 1;
  const int bottom = row + height - 1;
  put_cell(video, row, column, frame_attr, s.top_left);
  fill(video, row, column + 1, 1, width - 2, frame_attr, s.top);
  put_cell(video, row, right, frame_attr, s.top_right);
  fill(video, row + 1, column, height - 2, 1, frame_attr, s.left);
  fill(video, row + 1, right, height - 2, 1, frame_attr, s.right);
  put_cell(video, bottom, column, frame_attr, s.bottom_left);
  fill(video, bottom, column + 1, 1, width - 2, frame_attr, s.bottom);
  put_cell(video, bottom, right, frame_attr, s.bottom_right);
  fill(video, row + 1, column + 1, height - 2, width - 2, inside_attr, 0x20);
}

}  // namespace

void screen_init(HostState& hs) {
  // Forgets saved windows without putting their cells back on the screen.
  for (SavedWindow& w : hs.screen.windows) w = SavedWindow{};
  // top is the index of the newest open window, so -1 means none and the first open uses entry 0.
  hs.screen.top = -1;
  TextConsole& con = console_of(hs);
  hs.screen.video_mode = con.video().mode();
}

std::int16_t screen_attribute(std::int16_t foreground, std::int16_t background) {
  // The background sits above the low four bits: foreground 14 on background 1 is 14 + 16 = 30.
  // Nothing is masked, so a foreground of 16 or more spills into the background.
  return static_cast<std::int16_t>(foreground + 16 * background);
}

void screen_goto(HostState& hs, std::int16_t row, std::int16_t column) {
  TextConsole& con = console_of(hs);
  // The console takes the column first, the reverse of this interface.
  con.go_to(column, row);
}

void screen_put_text(HostState& hs, std::int16_t row, std::int16_t column, std::int16_t attr,
                     std::string_view text) {
  TextConsole& con = console_of(hs);
  put_text(con.video(), row, column, attr, text);
}

void screen_center_text(HostState& hs, std::int16_t row, std::int16_t left, std::int16_t right,
                        std::int16_t attr, std::string_view text) {
  TextConsole& con = console_of(hs);
  // For a 16-character text between 1 and 80 the span is 80 and the start 1 + 64 / 2 = 33.
  const int n = static_cast<int>(text.size());
  const int w = right - left + 1;
  // Truncates toward zero, so a text longer than the span starts left of it.
  const int start = left + (w - n) / 2;
  // A start left of column 1 makes put_text begin at the top-left cell instead: 84 characters
  // between 1 and 80 give 1 - 2 = -1.
  put_text(con.video(), row, start, attr, text);
}

void screen_fill(HostState& hs, std::int16_t row, std::int16_t column, std::int16_t height,
                 std::int16_t width, std::int16_t attr, std::int16_t ch) {
  TextConsole& con = console_of(hs);
  fill(con.video(), row, column, height, width, attr, ch);
}

void screen_draw_box(HostState& hs, std::int16_t row, std::int16_t column, std::int16_t height,
                     std::int16_t width, std::int16_t inside_attr, std::int16_t frame_attr,
                     std::int16_t style) {
  TextConsole& con = console_of(hs);
  draw_box(con.video(), row, column, height, width, inside_attr, frame_attr, style);
}

void screen_open_window(HostState& hs, std::int16_t row, std::int16_t column,
                        std::int16_t height, std::int16_t width, std::int16_t inside_attr,
                        std::int16_t frame_attr, std::int16_t style) {
  TextConsole& con = console_of(hs);
  ScreenState& s = hs.screen;
  // Checked before the next entry is indexed; a full stack leaves screen and console as they were.
  if (s.top + 1 >= ScreenState::kMaxWindows) return;
  SavedWindow& entry = s.windows[static_cast<std::size_t>(s.top + 1)];
  // Taken before anything changes, as closing needs the outer window's bounds, attribute and
  // cursor.
  entry.console = con.info();
  const TextInfo& t = entry.console;
  try {
    // Sized for the whole screen at two bytes a cell, 4000 for 80 by 25, whatever the size of the
    // text window saved into it.
    entry.cells.assign(static_cast<std::size_t>(t.screen_height) * t.screen_width * 2, 0);
  } catch (const std::bad_alloc&) {
    // Without room to save the screen under it the window is not opened.
    entry = SavedWindow{};
    return;
  }
  // Saves the current text window, not just the area of the new box, and must come before the box
  // is drawn over it.
  con.save_rect(t.win_left, t.win_top, t.win_right, t.win_bottom, entry.cells);
  entry.box_style = style;
  entry.frame_attr = frame_attr;
  ++s.top;
  // The frame is part of the text window: row 5, column 10, height 3 and width 20 give columns 10
  // to 29 and rows 5 to 7.
  con.set_window(column, row, column + width - 1, row + height - 1);
  screen_draw_box(hs, row, column, height, width, inside_attr, frame_attr, style);
}

void screen_close_window(HostState& hs) {
  TextConsole& con = console_of(hs);
  ScreenState& s = hs.screen;
  if (s.top < 0) return;
  SavedWindow& entry = s.windows[static_cast<std::size_t>(s.top)];
  const TextInfo& t = entry.console;
  // The outer window comes back before the cursor does, because go_to counts from the current text
  // window.
  con.set_window(t.win_left, t.win_top, t.win_right, t.win_bottom);
  con.set_attribute(t.attribute);
  con.restore_rect(t.win_left, t.win_top, t.win_right, t.win_bottom, entry.cells);
  // Only the cells are dropped here: t refers into this entry and its cursor position is still to
  // be read.
  entry.cells = {};
  con.go_to(t.cursor_x, t.cursor_y);
  --s.top;
}

void screen_window_title(HostState& hs, std::string_view text, std::int16_t attr,
                         std::int16_t bottom) {
  TextConsole& con = console_of(hs);
  TextInfo t = con.info();
  // With a window open these are the rows of its frame, so the title overwrites part of the
  // border. Values of bottom other than 1 mean the top.
  std::int16_t row = bottom == 1 ? t.win_bottom : t.win_top;
  screen_center_text(hs, row, t.win_left, t.win_right, attr, text);
}

void screen_cursor(HostState& hs, std::int16_t on) {
  TextConsole& con = console_of(hs);
  // Uses the mode recorded by screen_init, not the current one.
  const bool mono = hs.screen.video_mode == 7;
  if (on == 0) {
    con.video().set_cursor_shape(0x2F, 0x0F);
  } else if (mono) {
    con.video().set_cursor_shape(0x0C, 0x0D);
  } else {
    con.video().set_cursor_shape(0x06, 0x07);
  }
}

void screen_clear(HostState& hs) {
  TextConsole& con = console_of(hs);
  con.clear_window();
}

ConsolePosition screen_where(const HostState& hs) {
  ConsolePosition p;
  TextConsole& con = console_of(hs);
  p.row = static_cast<std::int16_t>(con.where_y());
  p.column = static_cast<std::int16_t>(con.where_x());
  return p;
}
