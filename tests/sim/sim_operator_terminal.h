#pragma once
// The operator's terminal in the simulation: a program lent the terminal
// "runs" for a set stretch of virtual time. What it was started with, and
// what the screen and the PROMPT variable held when it started, are kept
// for the test to look at.
//
//   sim.terminal.run_ms = 5000;
//   ... S in a local session ...
//   EXPECT_EQ(sim.terminal.starts.at(0).prompt, "$P$$");

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/operator_terminal.h"
#include "machine/pump.h"

class VirtualClock;
class VideoMemory;

class SimOperatorTerminal : public OperatorTerminal, public PumpSource {
 public:
  SimOperatorTerminal(VirtualClock& clock, const VideoMemory& video) : clock_(clock), video_(video) {}

  struct Start {
    std::vector<std::string> argv;
    std::optional<std::string> prompt;  // PROMPT in the environment
    std::string screen;                 // the console's text
    std::int64_t at_ms = 0;
  };
  std::vector<Start> starts;
  std::int64_t run_ms = 1000;  // how long each program runs
  bool fail = false;           // start() fails instead

  bool start(const std::vector<std::string>& argv, std::string* err) override;
  bool running() override;

  void service(const std::vector<pollfd>& fds, std::int64_t now_ms) override;
  std::int64_t next_wakeup_ms() override;
  std::uint64_t activity() const { return activity_; }

 private:
  VirtualClock& clock_;
  const VideoMemory& video_;
  std::int64_t ends_at_ = -1;  // -1: nothing runs
  std::uint64_t activity_ = 0;
};
