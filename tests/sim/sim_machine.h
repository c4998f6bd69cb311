#pragma once
// The host's machine in the simulation, complete in every field: a virtual
// clock, a scratch host directory as C: with its own file layer, a
// recording console under the text console and its video memory, scripted
// keys, the simulated line with a fake Hayes modem on it, the script of
// whoever calls, an operator's terminal whose programs run for a set
// stretch of virtual time and production's process runner, wired by the same
// HostMachine as production, so the pump
// gives every source its turn in production's order. Only the wait differs:
// when the last turn changed nothing, it jumps the clock to whatever is due
// next (a scripted step, the modem's timers, the host's deadline), so a
// two-minute time-out costs microseconds and every run is the same. While a
// real program runs (an external protocol), the wait polls its descriptors
// for a moment of real time and the clock moves a few milliseconds a step.
//
//   SimMachine sim(hs);
//   sim.caller.ring().expect("Enter First Name").type("john smith secret\r");

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "dos/dosfs.h"
#include "machine/console.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "pc/text_console.h"
#include "pc/video_memory.h"
#include "sim/fake_hayes.h"
#include "sim/recording_console.h"
#include "sim/scripted_keyboard.h"
#include "sim/sim_caller.h"
#include "sim/sim_line.h"
#include "sim/sim_operator_terminal.h"
#include "sim/virtual_clock.h"
#include "wiring/host_machine.h"

struct HostState;

// A wait that never ends (nothing due, or virtual time past the limit).
struct SimRunaway : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class SimMachine {
 public:
  // Sets hs.machine to this machine. A fixture with drives of its own maps
  // them on `files`, or points machine.fs at its own file layer. The
  // scratch directory is made in scratch_parent (default: the temporary
  // directory).
  explicit SimMachine(HostState& hs, HayesOptions modem_options = {},
                      const std::filesystem::path& scratch_parent = {});
  // Removes the scratch directory with all it holds.
  ~SimMachine();
  SimMachine(const SimMachine&) = delete;
  SimMachine& operator=(const SimMachine&) = delete;

  VirtualClock clock;
  std::filesystem::path root;  // the scratch host directory, C: (boot directory C:\)
  dos::Fs files;
  RecordingConsole console;  // everything printed on the console
  VideoMemory video;         // the local screen, as the operator would see it
  TextConsole screen{video, &console};
  ScriptedKeyboard keyboard;
  SimLine line{clock};
  FakeHayes modem{line};
  SimCaller caller{modem, clock};
  SimOperatorTerminal terminal{clock, video};  // lent to the local shell

 private:
  HostMachine host_;  // after everything it wires

 public:
  Machine& machine;

  // One turn of the pump (after the clock's jump when nothing moved).
  void idle() { host_.pump().idle(); }
  // Lets virtual time pass with the host doing nothing but its pump.
  void run_for(std::int64_t ms);
  std::int64_t now() const { return clock.now(); }
  // What the machine says asked the host to end: set it to script a SIGTERM.
  int termination_signal = 0;

  // More sources (a simulated keyboard, say) with a measure of their
  // activity: a turn that changes no measure lets the clock jump.
  void add_source(PumpSource* source, std::function<std::uint64_t()> activity);
  // Another line behind the port instead of the simulated one, with a
  // measure of what it moved (nullptr: the simulated one again).
  void set_line(Line* other, std::function<std::uint64_t()> activity);
  // idle() throws SimRunaway once virtual time passes this (default 12 h).
  void set_limit_ms(std::int64_t ms) { limit_ms_ = ms; }

 private:
  std::uint64_t activity() const;
  void wait(std::vector<pollfd>& fds, std::int64_t wait_ms);

  std::vector<std::function<std::uint64_t()>> activities_;
  std::function<std::uint64_t()> other_line_activity_;
  std::uint64_t seen_activity_ = ~std::uint64_t{0};
  bool due_turn_taken_ = false;
  std::int64_t until_ = -1;  // run_for's end: no jump past it
  std::int64_t limit_ms_ = 12LL * 3600 * 1000;
};
