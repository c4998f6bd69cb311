#pragma once
// What the local screen keeps for the whole run: the video mode read at
// start-up and the stack of saved windows.

#include <array>
#include <cstdint>
#include <vector>

#include "pc/text_console.h"

struct SavedWindow {
  TextInfo console;                 // the console's state before the open
  std::vector<std::uint8_t> cells;  // the previous window's cells, owned from open to close
  std::int16_t box_style = 0;
  std::int16_t frame_attr = 0;
};

struct ScreenState {
  static constexpr int kMaxWindows = 10;
  std::int16_t video_mode = 3;
  std::array<SavedWindow, kMaxWindows> windows;
  std::int16_t top = -1;  // index of the most recent window, -1 for none
};
