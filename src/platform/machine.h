#pragma once
// What the host runs on. Production fills it with the real clock, file layer,
// console and line; the simulation harness with its virtual ones.

#include <functional>

class Clock;
class Console;
class Line;
namespace dos {
class Fs;
}

struct Machine {
  Clock* clock = nullptr;
  dos::Fs* fs = nullptr;
  Console* console = nullptr;
  Line* line = nullptr;  // the line behind the open port; none before port_open
  // The one pump every wait loop calls between its polls.
  std::function<void()> idle = [] {};
};
