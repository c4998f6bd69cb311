#include "pc/video_memory.h"

void VideoMemory::write_byte(int offset, std::uint8_t value) {
  if (offset < 0 || offset >= kBytes) return;
  VideoCell& c = cells_[offset / 2];
  std::uint8_t& b = (offset % 2 == 0) ? c.ch : c.attr;
  if (b != value) {
    b = value;
    ++version_;
  }
}

VideoCell VideoMemory::cell(int row, int column) const {
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return {};
  return cells_[row * kColumns + column];
}

void VideoMemory::set_cell(int row, int column, VideoCell cell) {
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return;
  VideoCell& c = cells_[row * kColumns + column];
  if (c != cell) {
    c = cell;
    ++version_;
  }
}

void VideoMemory::set_cursor_position(int row, int column) {
  if (row == cursor_row_ && column == cursor_column_) return;
  cursor_row_ = row;
  cursor_column_ = column;
  ++version_;
}

void VideoMemory::set_cursor_shape(std::uint8_t start, std::uint8_t end) {
  if (start == cursor_start_ && end == cursor_end_) return;
  cursor_start_ = start;
  cursor_end_ = end;
  ++version_;
}

void VideoMemory::ring_bell() {
  ++bells_;
  ++version_;
}
