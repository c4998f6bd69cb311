#include "pc/screen_text.h"

#include "pc/cp437.h"

std::string screen_row(const VideoMemory& video, int row) {
  std::string s;
  for (int c = 0; c < VideoMemory::kColumns; ++c) s.push_back(static_cast<char>(video.cell(row - 1, c).ch));
  return s;
}

std::string screen_text(const VideoMemory& video, bool utf8) {
  std::string out;
  std::string pending;  // blank rows, kept only when text follows them
  for (int r = 0; r < VideoMemory::kRows; ++r) {
    int end = VideoMemory::kColumns;
    auto blank = [&](int c) {
      std::uint8_t ch = video.cell(r, c).ch;
      return ch == ' ' || ch == 0 || ch == 0xFF;
    };
    while (end > 0 && blank(end - 1)) --end;
    if (end == 0) {
      pending.push_back('\n');
      continue;
    }
    out += pending;
    pending.clear();
    for (int c = 0; c < end; ++c) {
      std::uint8_t ch = video.cell(r, c).ch;
      if (utf8) {
        append_utf8(out, cp437_to_unicode(ch));
      } else {
        out.push_back(cp437_to_ascii(ch));
      }
    }
    out.push_back('\n');
  }
  return out;
}
