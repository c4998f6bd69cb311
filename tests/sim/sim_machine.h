#pragma once
// The host's machine in the simulation: a virtual clock, a recording
// console, the simulated line with a fake Hayes modem on it, and the script
// of whoever calls. idle() gives every source its turn; when that changed
// nothing, it jumps the clock to whatever is due next (a scripted step, the
// modem's timers, the host's deadline), so a two-minute time-out costs
// microseconds and every run is the same.
//
//   SimMachine sim(hs);
//   sim.caller.ring().expect("Enter First Name").type("john smith secret\r");

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/text_console.h"
#include "platform/video_memory.h"
#include "sim/fake_hayes.h"
#include "sim/sim_caller.h"
#include "sim/sim_line.h"
#include "sim/virtual_clock.h"

struct HostState;

// A wait that never ends (nothing due, or virtual time past the limit).
struct SimRunaway : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class SimMachine {
 public:
  // Sets hs.machine to this machine.
  explicit SimMachine(HostState& hs, HayesOptions modem_options = {});
  SimMachine(const SimMachine&) = delete;
  SimMachine& operator=(const SimMachine&) = delete;

  VirtualClock clock;
  RecordingConsole console;  // everything printed on the console
  VideoMemory video;         // the local screen, as the operator would see it
  TextConsole screen{video, &console};
  ScriptedKeyboard keyboard;
  SimLine line{clock};
  FakeHayes modem{line};
  SimCaller caller{modem, clock};
  Machine machine;

  // One turn of every source, and the jump of the clock when nothing moved.
  void idle();
  // Lets virtual time pass with the host doing nothing but its pump.
  void run_for(std::int64_t ms);
  std::int64_t now() const { return clock.now(); }

  // More sources (a simulated keyboard, say) with a measure of their
  // activity: a turn that changes no measure lets the clock jump.
  void add_source(PumpSource* source, std::function<std::uint64_t()> activity);
  // idle() throws SimRunaway once virtual time passes this (default 12 h).
  void set_limit_ms(std::int64_t ms) { limit_ms_ = ms; }

 private:
  std::uint64_t activity() const;
  void turn();

  HostState& hs_;
  struct Source {
    PumpSource* source;
    std::function<std::uint64_t()> activity;
  };
  std::vector<Source> sources_;
  std::int64_t limit_ms_ = 12LL * 3600 * 1000;
};
