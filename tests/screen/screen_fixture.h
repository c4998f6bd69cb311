#pragma once
// A host with a screen and a keyboard and nothing else: video memory, the
// text console over it and scripted keys.

#include <stdexcept>
#include <string>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/screen_text.h"
#include "platform/text_console.h"
#include "platform/video_memory.h"
#include "screen/screen.h"
#include "state/host_state.h"

struct ScreenHost {
  VideoMemory video;
  TextConsole console{video};
  ScriptedKeyboard keys;
  Machine machine;
  HostState hs;

  ScreenHost() {
    machine.console = &console;
    machine.text_console = &console;
    machine.keyboard = &keys;
    // A wait for a key that the script does not hold would never end.
    machine.idle = [] { throw std::runtime_error("waiting for a key nobody will type"); };
    hs.machine = &machine;
    screen_init(hs);
  }

  // Row (1..25) as text.
  std::string row(int r) const { return screen_row(video, r); }
  // The cell at a row and column counted from 1.
  VideoCell at(int r, int c) const { return video.cell(r - 1, c - 1); }
  // n characters of a row from a column.
  std::string text_at(int r, int c, int n) const { return row(r).substr(c - 1, n); }
};
