#pragma once
// A host on the simulated machine for its screen and keyboard: video memory,
// the text console over it and scripted keys. A wait for a key that the
// script does not hold ends in SimRunaway after a minute of virtual time.

#include <string>

#include "machine/keyboard.h"
#include "machine/machine.h"
#include "pc/screen_text.h"
#include "pc/text_console.h"
#include "pc/video_memory.h"
#include "screen/screen.h"
#include "sim/scripted_keyboard.h"
#include "sim/sim_machine.h"
#include "state/host_state.h"

struct ScreenHost {
  HostState hs;
  SimMachine sim{hs};
  VideoMemory& video = sim.video;
  TextConsole& console = sim.screen;
  ScriptedKeyboard& keys = sim.keyboard;
  Machine& machine = sim.machine;

  ScreenHost() {
    sim.set_limit_ms(60000);
    screen_init(hs);
  }

  // Row (1..25) as text.
  std::string row(int r) const { return screen_row(video, r); }
  // The cell at a row and column counted from 1.
  VideoCell at(int r, int c) const { return video.cell(r - 1, c - 1); }
  // n characters of a row from a column.
  std::string text_at(int r, int c, int n) const { return row(r).substr(c - 1, n); }
};
