// A small program that shows the host's waiting screen on the operator's
// terminal and reacts to the keys, for the end-to-end test under tmux:
//   F1  toggles the chat line      w  opens the transfer window
//   c   closes it                  t  prints a line through the console
//   ESC ends                       every key's codes appear on row 25
// Usage: screen_demo [--headless] [--pid-file PATH]
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dos/dosfs.h"
#include "machine/clock.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/pump.h"
#include "real/tty/local_display.h"
#include "real/tty/terminal_signals.h"
#include "screen/screen.h"
#include "screen/waiting_screen.h"
#include "state/host_state.h"
#include "wiring/host_machine.h"

int main(int argc, char** argv) {
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) {
      headless = true;
    } else if (std::strcmp(argv[i], "--pid-file") == 0 && i + 1 < argc) {
      if (std::FILE* f = std::fopen(argv[++i], "w")) {
        std::fprintf(f, "%d\n", static_cast<int>(::getpid()));
        std::fclose(f);
      }
    }
  }

  std::string note;
  LocalDisplay display(headless, &note);
  HostState hs;
  char cwd[4096];
  dos::Fs fs(::getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".");
  HostMachine host(hs, fs, display.console(), display.keyboard());
  Machine& machine = host.machine();
  display.attach(machine, host.pump());
  hs.machine = &machine;

  screen_init(hs);
  hs.text_attr = hs.frame_attr = hs.title_attr = screen_attribute(7, 0);
  screen_clear(hs);
  screen_cursor(hs, 0);
  waiting_screen(hs);
  machine.console->put_text("screen demo ready\n");

  while (termination_requested() == 0) {
    if (!machine.keyboard->key_waiting()) {
      machine.idle();
      continue;
    }
    int key = machine.keyboard->read_key();
    std::string shown = "Key: " + std::to_string(key);
    int scan = -1;
    if (key == pc_key::kExtended) {
      scan = keyboard_wait_key(machine);
      shown += " " + std::to_string(scan);
    }
    shown.resize(20, ' ');
    screen_put_text(hs, 25, 1, hs.text_attr, shown);
    if (key == pc_key::kEscape) break;
    if (key == pc_key::kExtended && scan == pc_key::kF1) {
      hs.settings.chat_enabled = hs.settings.chat_enabled == 0 ? 1 : 0;
      screen_center_text(hs, 14, 1, 80, hs.text_attr,
                         hs.settings.chat_enabled == 1 ? "Chat Mode <ENABLED> " : "Chat Mode <DISABLED>");
    } else if (key == 'w') {
      screen_open_window(hs, 5, 10, 10, 60, hs.text_attr, hs.frame_attr, 0);
      screen_window_title(hs, " Download ", hs.title_attr, 0);
      screen_put_text(hs, 7, 12, hs.text_attr, "Blocks :");
    } else if (key == 'c') {
      screen_close_window(hs);
    } else if (key == 't') {
      machine.console->put_text("a line through the console\n");
    }
  }

  screen_clear(hs);
  machine.console->put_text("screen demo ended\n");
  screen_cursor(hs, 1);
  display.close();
  return 0;
}
