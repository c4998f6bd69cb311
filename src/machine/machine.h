#pragma once
// What the host runs on. Production fills it with the real clock, file layer,
// console and line; the simulation harness with its virtual ones.

#include <functional>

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

struct Machine {
  Clock* clock = nullptr;
  dos::Fs* fs = nullptr;
  Console* console = nullptr;
  // The console with its text window and the video memory under it; in
  // production the same object as `console`.
  TextConsole* text_console = nullptr;
  Keyboard* keyboard = nullptr;  // the operator's keys as PC key codes
  Line* line = nullptr;  // the line behind the open port; none before port_open
  // Runs the programs the host starts for a caller (external protocols,
  // the remote shell).
  ProcessRunner* processes = nullptr;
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
