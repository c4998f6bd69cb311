#pragma once
// The text console the DOS console library gave the host: a text window, a
// cursor relative to it, a text attribute, teletype output that scrolls
// inside the window, saving and restoring rectangles of cells and clearing.
// It writes into the same video memory as the host's direct-video screen
// operations. Coordinates are counted from 1, columns before rows for the
// cursor (x, y) as the console library had them; windows and rectangles are
// absolute screen coordinates.
//
// Output follows the DOS console in text mode: LF and CR LF both start a new
// line, CR alone returns to the window's left column, tab advances to the next
// multiple of eight, backspace moves left without erasing (not past the
// window's edge), BEL rings. Anything else is written as its CP437 glyph.

#include <cstdint>
#include <span>
#include <string_view>

#include "machine/console.h"
#include "pc/video_memory.h"

// The console's state as it reports it, all 8-bit.
struct TextInfo {
  std::uint8_t win_left = 1;
  std::uint8_t win_top = 1;
  std::uint8_t win_right = 80;
  std::uint8_t win_bottom = 25;
  std::uint8_t attribute = 7;
  std::uint8_t screen_height = 25;
  std::uint8_t screen_width = 80;
  std::uint8_t cursor_x = 1;  // relative to the window
  std::uint8_t cursor_y = 1;
  friend bool operator==(const TextInfo&, const TextInfo&) = default;
};

class TextConsole : public Console {
 public:
  explicit TextConsole(VideoMemory& video, Console* mirror = nullptr);

  // Console output at the cursor, in the text attribute. Also handed to the
  // mirror, when there is one (headless: plain lines on standard output).
  void put_text(std::string_view text) override;
  void put_char(std::uint8_t c);

  // Sets the text window and homes the cursor in it; an invalid window is
  // ignored (false).
  bool set_window(int left, int top, int right, int bottom);
  // Moves the cursor inside the window; a position outside it is ignored.
  bool go_to(int x, int y);
  int where_x() const { return x_; }
  int where_y() const { return y_; }

  void set_attribute(std::uint8_t attr) { attr_ = attr; }
  std::uint8_t attribute() const { return attr_; }

  TextInfo info() const;

  // Copies the cells of an absolute rectangle to or from character and
  // attribute pairs, row by row. False, and nothing copied, when the
  // rectangle is not on the screen or the buffer is too small.
  bool save_rect(int left, int top, int right, int bottom, std::span<std::uint8_t> out) const;
  bool restore_rect(int left, int top, int right, int bottom, std::span<const std::uint8_t> in);

  // Blanks the text window in the text attribute and homes the cursor.
  void clear_window();

  void set_mirror(Console* mirror) { mirror_ = mirror; }
  VideoMemory& video() { return video_; }
  const VideoMemory& video() const { return video_; }

 private:
  void new_line();
  void scroll_up();
  void sync_cursor();

  VideoMemory& video_;
  Console* mirror_;
  int left_ = 1, top_ = 1, right_ = VideoMemory::kColumns, bottom_ = VideoMemory::kRows;
  int x_ = 1, y_ = 1;
  std::uint8_t attr_ = 7;
};
