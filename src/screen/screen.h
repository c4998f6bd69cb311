#pragma once
// The local screen: direct writes of characters and attributes into video
// memory at absolute positions, framed boxes, saved windows and the cursor
// shape. Rows and columns count from 1, rows first.
//
// The direct-video operations never move the console cursor and never look at
// the console's text window (screen_window_title excepted): text runs on in
// memory order past column 80 onto the next row, and a start position off the
// 80x25 screen falls back to the top-left cell. Opening a window sets the
// console's text window to the box, so console output is then relative to it.
//
// Every operation works on the machine's text console and its video memory;
// a host without one (some tests) draws nothing.

#include <cstdint>
#include <string_view>

struct HostState;

void screen_init(HostState& hs);
std::int16_t screen_attribute(std::int16_t foreground, std::int16_t background);

// Moves the console cursor to that position of the current text window.
void screen_goto(HostState& hs, std::int16_t row, std::int16_t column);

void screen_put_text(HostState& hs, std::int16_t row, std::int16_t column, std::int16_t attr,
                     std::string_view text);
// Centres between left and right, both inclusive.
void screen_center_text(HostState& hs, std::int16_t row, std::int16_t left, std::int16_t right,
                        std::int16_t attr, std::string_view text);
void screen_fill(HostState& hs, std::int16_t row, std::int16_t column, std::int16_t height,
                 std::int16_t width, std::int16_t attr, std::int16_t ch);
void screen_draw_box(HostState& hs, std::int16_t row, std::int16_t column, std::int16_t height,
                     std::int16_t width, std::int16_t inside_attr, std::int16_t frame_attr,
                     std::int16_t style);

// At most ten windows are open at once; an eleventh open does nothing.
void screen_open_window(HostState& hs, std::int16_t row, std::int16_t column,
                        std::int16_t height, std::int16_t width, std::int16_t inside_attr,
                        std::int16_t frame_attr, std::int16_t style);
// Closing with no window open does nothing.
void screen_close_window(HostState& hs);
// bottom 0: the top row of the current text window, 1: its bottom row.
void screen_window_title(HostState& hs, std::string_view text, std::int16_t attr,
                         std::int16_t bottom);

// 0 hides the hardware cursor, 1 shows it.
void screen_cursor(HostState& hs, std::int16_t on);

// Console helpers the rest of the host needs around the screen.
// Clears the console's text window (the whole screen when no window is open)
// in the console's text attribute and homes the cursor there.
void screen_clear(HostState& hs);
struct ConsolePosition {
  std::int16_t row = 1;
  std::int16_t column = 1;
};
// The console cursor, relative to the current text window.
ConsolePosition screen_where(const HostState& hs);
