/*
 * Compares a snapshot of video memory with the one last drawn and sends the surface the runs of
 * cells that differ, shifted and clipped to a centred viewport. The pump's wakeup and repaint()
 * both compare version numbers, so an unchanged picture costs no drawing. A new terminal size or
 * repaint_all() clears valid_, and the next repaint then wipes the surface and draws the whole
 * grid.
 */
#include "real/tty/screen_renderer.h"

#include <algorithm>

namespace {
constexpr int kRows = VideoMemory::kRows;
constexpr int kColumns = VideoMemory::kColumns;
}  // namespace

Frame Frame::of(const VideoMemory& video) {
  Frame f;
  f.cells = video.cells();
  f.cursor_row = video.cursor_row();
  f.cursor_column = video.cursor_column();
  f.cursor_visible = video.cursor_visible();
  return f;
}

std::vector<CellRun> frame_changes(const Frame* before, const Frame& after) {
  std::vector<CellRun> runs;
  for (int r = 0; r < kRows; ++r) {
    int c = 0;
    while (c < kColumns) {
      auto differs = [&](int col) {
        std::size_t i = static_cast<std::size_t>(r * kColumns + col);
        return before == nullptr || before->cells[i] != after.cells[i];
      };
      if (!differs(c)) {
        ++c;
        continue;
      }
      int start = c;
      while (c < kColumns && differs(c)) ++c;
      // Runs never cross a row: changes in columns 3, 4 and 7 give {r, 3, 2} and {r, 7, 1}.
      runs.push_back(CellRun{r, start, c - start});
    }
  }
  return runs;
}

bool Viewport::contains(int grid_row, int grid_column) const {
  int r = top + grid_row;
  int c = left + grid_column;
  return r >= 0 && r < rows && c >= 0 && c < columns;
}

Viewport viewport_for(int terminal_rows, int terminal_columns) {
  Viewport v;
  v.rows = std::max(terminal_rows, 0);
  v.columns = std::max(terminal_columns, 0);
  // Centred both ways; truncating toward zero, a smaller terminal shows the
  // middle of the grid.
  v.top = (v.rows - kRows) / 2;
  // 100 columns give left 10; 60 give -10, so grid columns 10 to 69 show.
  v.left = (v.columns - kColumns) / 2;
  return v;
}

// For example, 0x9E is foreground 14 on background 1, blinking.
CellLook look_of(std::uint8_t attr) {
  CellLook l;
  l.foreground = attr & 0x0F;
  l.background = (attr >> 4) & 0x07;
  l.blink = (attr & 0x80) != 0;
  return l;
}

// Starting from the current bell count keeps bells rung earlier from sounding at the first
// repaint.
ScreenRenderer::ScreenRenderer(const VideoMemory& video, TerminalSurface& surface)
    : video_(video), surface_(surface), bells_(video.bells()) {}

void ScreenRenderer::service(const std::vector<pollfd>&, std::int64_t) { repaint(); }

std::int64_t ScreenRenderer::next_wakeup_ms() { return valid_ && video_.version() == drawn_version_ ? -1 : 0; }

void ScreenRenderer::repaint() {
  int rows = surface_.rows();
  int columns = surface_.columns();
  if (rows != rows_ || columns != columns_) {
    rows_ = rows;
    columns_ = columns;
    valid_ = false;
  }
  if (valid_ && video_.version() == drawn_version_) return;

  Frame now = Frame::of(video_);
  const Viewport v = viewport_for(rows, columns);
  // The wipe also clears the margins around the grid, which no run covers.
  if (!valid_) surface_.wipe();
  for (const CellRun& run : frame_changes(valid_ ? &drawn_ : nullptr, now)) {
    // Clip the run to the terminal; rows off it are not drawn.
    int row = v.top + run.row;
    if (row < 0 || row >= v.rows) continue;
    // Grid columns -v.left up to, but not including, v.columns - v.left are on the terminal.
    int first = std::max(run.column, -v.left);
    int end = std::min(run.column + run.length, v.columns - v.left);
    if (first >= end) continue;
    surface_.draw(row, v.left + first,
                  &now.cells[static_cast<std::size_t>(run.row * kColumns + first)], end - first);
  }
  if (now.cursor_visible && v.contains(now.cursor_row, now.cursor_column)) {
    surface_.show_cursor(v.top + now.cursor_row, v.left + now.cursor_column);
  } else {
    surface_.hide_cursor();
  }
  // Several bells since the last repaint give a single beep.
  if (video_.bells() != bells_) {
    bells_ = video_.bells();
    surface_.beep();
  }
  surface_.flush();
  drawn_ = now;
  drawn_version_ = video_.version();
  valid_ = true;
}
