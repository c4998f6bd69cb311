#include "pc/text_console.h"

namespace {
constexpr int kWidth = VideoMemory::kColumns;
constexpr int kHeight = VideoMemory::kRows;

bool rect_on_screen(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= kWidth && bottom <= kHeight && left <= right &&
         top <= bottom;
}
}  // namespace

TextConsole::TextConsole(VideoMemory& video, Console* mirror) : video_(video), mirror_(mirror) {
  sync_cursor();
}

void TextConsole::put_text(std::string_view text) {
  for (char c : text) put_char(static_cast<std::uint8_t>(c));
  if (mirror_ != nullptr) mirror_->put_text(text);
}

void TextConsole::put_char(std::uint8_t c) {
  switch (c) {
    case '\n':
      new_line();
      break;
    case '\r':
      x_ = 1;
      break;
    case '\b':
      if (x_ > 1) --x_;
      break;
    case 7:
      video_.ring_bell();
      break;
    case '\t': {
      // Blanks up to the next tab stop; a stop past the window's edge
      // continues on the next line as ordinary output would.
      do {
        put_char(' ');
      } while ((x_ - 1) % 8 != 0);
      break;
    }
    default: {
      video_.set_cell(top_ + y_ - 2, left_ + x_ - 2, VideoCell{c, attr_});
      if (++x_ > right_ - left_ + 1) new_line();
      break;
    }
  }
  sync_cursor();
}

void TextConsole::new_line() {
  x_ = 1;
  if (y_ < bottom_ - top_ + 1) {
    ++y_;
  } else {
    scroll_up();
  }
}

void TextConsole::scroll_up() {
  for (int r = top_; r < bottom_; ++r) {
    for (int c = left_; c <= right_; ++c) video_.set_cell(r - 1, c - 1, video_.cell(r, c - 1));
  }
  for (int c = left_; c <= right_; ++c) video_.set_cell(bottom_ - 1, c - 1, VideoCell{' ', attr_});
}

bool TextConsole::set_window(int left, int top, int right, int bottom) {
  if (!rect_on_screen(left, top, right, bottom)) return false;
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  x_ = 1;
  y_ = 1;
  sync_cursor();
  return true;
}

bool TextConsole::go_to(int x, int y) {
  if (x < 1 || y < 1 || x > right_ - left_ + 1 || y > bottom_ - top_ + 1) return false;
  x_ = x;
  y_ = y;
  sync_cursor();
  return true;
}

TextInfo TextConsole::info() const {
  TextInfo t;
  t.win_left = static_cast<std::uint8_t>(left_);
  t.win_top = static_cast<std::uint8_t>(top_);
  t.win_right = static_cast<std::uint8_t>(right_);
  t.win_bottom = static_cast<std::uint8_t>(bottom_);
  t.attribute = attr_;
  t.screen_height = kHeight;
  t.screen_width = kWidth;
  t.cursor_x = static_cast<std::uint8_t>(x_);
  t.cursor_y = static_cast<std::uint8_t>(y_);
  return t;
}

bool TextConsole::save_rect(int left, int top, int right, int bottom,
                            std::span<std::uint8_t> out) const {
  if (!rect_on_screen(left, top, right, bottom)) return false;
  std::size_t need = static_cast<std::size_t>((right - left + 1) * (bottom - top + 1) * 2);
  if (out.size() < need) return false;
  std::size_t i = 0;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      VideoCell cell = video_.cell(r - 1, c - 1);
      out[i++] = cell.ch;
      out[i++] = cell.attr;
    }
  }
  return true;
}

bool TextConsole::restore_rect(int left, int top, int right, int bottom,
                               std::span<const std::uint8_t> in) {
  if (!rect_on_screen(left, top, right, bottom)) return false;
  std::size_t need = static_cast<std::size_t>((right - left + 1) * (bottom - top + 1) * 2);
  if (in.size() < need) return false;
  std::size_t i = 0;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      VideoCell cell{in[i], in[i + 1]};
      i += 2;
      video_.set_cell(r - 1, c - 1, cell);
    }
  }
  return true;
}

void TextConsole::clear_window() {
  for (int r = top_; r <= bottom_; ++r) {
    for (int c = left_; c <= right_; ++c) video_.set_cell(r - 1, c - 1, VideoCell{' ', attr_});
  }
  x_ = 1;
  y_ = 1;
  sync_cursor();
}

void TextConsole::sync_cursor() { video_.set_cursor_position(top_ + y_ - 2, left_ + x_ - 2); }
