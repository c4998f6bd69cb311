#pragma once
// The PC's text-mode video memory, rebuilt as an 80x25 grid of CP437 cells.
// It is addressed as the adapter was: a byte offset, characters at even
// offsets and attributes at odd ones, (row * 80 + column) * 2. Alongside it
// sit what the BIOS kept about the display: the video mode byte, the hardware
// cursor position and the cursor shape. The host writes here; the renderer
// reads it and shows it on the operator's terminal.

#include <array>
#include <cstdint>

struct VideoCell {
  std::uint8_t ch = 0x20;
  std::uint8_t attr = 0x07;
  friend bool operator==(const VideoCell&, const VideoCell&) = default;
};

class VideoMemory {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  static constexpr int kCells = kRows * kColumns;
  static constexpr int kBytes = kCells * 2;  // 4000

  // BIOS video mode byte (0040:0049): 3 is 80x25 colour, 7 monochrome.
  std::uint8_t mode() const { return mode_; }
  void set_mode(std::uint8_t mode) { mode_ = mode; }

  // Byte access as the adapter's memory. A write past the 4000 bytes of the
  // page lands in memory nobody shows: it is dropped.
  void write_byte(int offset, std::uint8_t value);

  // Cell access, rows and columns from 0; out-of-range reads give a blank.
  VideoCell cell(int row, int column) const;
  void set_cell(int row, int column, VideoCell cell);
  const std::array<VideoCell, kCells>& cells() const { return cells_; }

  // The hardware cursor, rows and columns from 0.
  void set_cursor_position(int row, int column);
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  // Cursor type as the BIOS takes it: start and end scan lines; bit 5 of the
  // start hides the cursor.
  void set_cursor_shape(std::uint8_t start, std::uint8_t end);
  std::uint8_t cursor_start() const { return cursor_start_; }
  std::uint8_t cursor_end() const { return cursor_end_; }
  bool cursor_visible() const { return (cursor_start_ & 0x20) == 0; }

  // BEL on the console: counted, the renderer rings the terminal's bell.
  void ring_bell();
  std::uint32_t bells() const { return bells_; }

  // Changes with every write that alters what is shown, so a renderer can
  // tell cheaply whether anything needs repainting.
  std::uint64_t version() const { return version_; }

 private:
  std::array<VideoCell, kCells> cells_{};
  std::uint8_t mode_ = 3;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  std::uint8_t cursor_start_ = 0x06;
  std::uint8_t cursor_end_ = 0x07;
  std::uint32_t bells_ = 0;
  std::uint64_t version_ = 0;
};
