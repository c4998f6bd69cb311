#pragma once
// Shows the video memory on the operator's terminal. The picture is a pure
// function of two frames: what was drawn last and what the video memory holds
// now; only the cells that differ are repainted. A terminal larger than 80x25
// shows the grid centred; a smaller one shows its middle, clipped.

#include <array>
#include <cstdint>
#include <vector>

#include "machine/pump.h"
#include "pc/video_memory.h"

struct Frame {
  std::array<VideoCell, VideoMemory::kCells> cells{};
  int cursor_row = 0;
  int cursor_column = 0;
  bool cursor_visible = true;

  static Frame of(const VideoMemory& video);
};

// A run of changed cells on one row of the grid.
struct CellRun {
  int row = 0;
  int column = 0;
  int length = 0;
  friend bool operator==(const CellRun&, const CellRun&) = default;
};

// The cells to repaint to turn `before` into `after`; every cell when there
// is no `before` (a cleared terminal).
std::vector<CellRun> frame_changes(const Frame* before, const Frame& after);

// Where the grid's top-left cell lands on a terminal of the given size, as
// offsets (negative when the terminal is smaller and the grid is clipped).
struct Viewport {
  int top = 0;
  int left = 0;
  int rows = 0;  // the terminal's size
  int columns = 0;
  bool contains(int grid_row, int grid_column) const;
};
Viewport viewport_for(int terminal_rows, int terminal_columns);

// How a cell's attribute is shown: DOS foreground (bright from bit 3) on
// background, bit 7 blinking.
struct CellLook {
  int foreground = 7;  // 0..15 in DOS order
  int background = 0;  // 0..7
  bool blink = false;
};
CellLook look_of(std::uint8_t attr);

// What the renderer draws on; the terminal library, or a fake in tests.
class TerminalSurface {
 public:
  virtual ~TerminalSurface() = default;
  virtual int rows() = 0;
  virtual int columns() = 0;
  virtual void wipe() = 0;  // blank the whole terminal
  // A run of grid cells at a terminal position, all on the terminal.
  virtual void draw(int row, int column, const VideoCell* cells, int count) = 0;
  // The cursor at a terminal position, or hidden.
  virtual void show_cursor(int row, int column) = 0;
  virtual void hide_cursor() = 0;
  virtual void beep() = 0;
  virtual void flush() = 0;
  // The terminal was left to others for a while (the host was stopped): its
  // modes are set up again before the next drawing.
  virtual void take_over() {}
};

class ScreenRenderer : public PumpSource {
 public:
  ScreenRenderer(const VideoMemory& video, TerminalSurface& surface);

  void service(const std::vector<pollfd>& fds, std::int64_t now_ms) override;
  // Now when the grid changed since it was drawn: the host's writes show at once.
  std::int64_t next_wakeup_ms() override;
  // Draws what changed, if anything did.
  void repaint();
  // The terminal's picture can no longer be trusted (a resize, Ctrl-L, the
  // host stopped and continued, others wrote on it): the next repaint wipes
  // it and draws everything.
  void repaint_all() { valid_ = false; }

 private:
  const VideoMemory& video_;
  TerminalSurface& surface_;
  Frame drawn_;
  bool valid_ = false;
  std::uint64_t drawn_version_ = 0;
  std::uint32_t bells_ = 0;
  int rows_ = -1;
  int columns_ = -1;
};
