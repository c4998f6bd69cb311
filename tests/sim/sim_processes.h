#pragma once
// Real programs under the simulated host: the host's own pty runner, taking
// its turns from the simulation's idle(). A program runs in real time, so
// while one is alive each turn waits a little for it for real and the
// virtual clock moves only a few milliseconds at a time.
//
// Declare it before the host it serves, so that it outlives the host's
// last idle(); attach it once the host is made:
//
//   SimProcesses programs;  SimSession host(...);  programs.attach(host.sim);

#include <cstdint>

#include "platform/process.h"
#include "platform/pump.h"

class SimMachine;

class SimProcesses : public PumpSource {
 public:
  // Becomes sim's process runner and one of its sources.
  void attach(SimMachine& sim);

  void service(const std::vector<pollfd>& fds, std::int64_t now_ms) override;
  std::int64_t next_wakeup_ms() override;

  PtyProcessRunner runner;

 private:
  SimMachine* sim_ = nullptr;
};
