#pragma once
// What the host runs on. Production fills it with the real clock, file layer,
// console and line; the simulation harness with its virtual ones.

#include <functional>

#include "machine/wired.h"

class Clock;
class Console;
class Keyboard;
class Line;
class OperatorTerminal;
class ProcessRunner;
class TextConsole;
namespace dos {
class Fs;
}

// The parts every machine has, headless too (its keyboard then has no keys),
// are wired at construction; the line and the operator's terminal may be
// absent.
struct Machine {
  Machine(Clock& clock, dos::Fs& fs, Console& console, TextConsole& text_console, Keyboard& keyboard,
          ProcessRunner& processes)
      : clock(clock),
        fs(fs),
        console(console),
        text_console(text_console),
        keyboard(keyboard),
        processes(processes) {}

  Wired<Clock> clock;
  Wired<dos::Fs> fs;
  Wired<Console> console;
  // The console with its text window and the video memory under it; in
  // production the same object as `console`.
  Wired<TextConsole> text_console;
  Wired<Keyboard> keyboard;  // the operator's keys as PC key codes
  Line* line = nullptr;  // the line behind the open port; none before port_open
  // Runs the programs the host starts for a caller (external protocols,
  // the remote shell).
  Wired<ProcessRunner> processes;
  // The operator's terminal, lent to the local shell; none when headless.
  OperatorTerminal* operator_terminal = nullptr;
  // The one pump every wait loop calls between its polls.
  std::function<void()> idle = [] {};
  // The signal that asked the host to end (SIGTERM and the like), 0 while
  // none did; the wait loops look at it between their polls.
  std::function<int()> termination = [] { return 0; };
  // Whether the host, and so every program it starts, runs as the
  // superuser (root).
  std::function<bool()> superuser = [] { return false; };
};
