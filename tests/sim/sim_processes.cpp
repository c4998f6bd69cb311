/*
 * Runs real programs in step with virtual time: while one is alive, a turn polls its descriptors
 * for at most 2 real ms and asks for the next turn 5 virtual ms later.
 */
#include "sim/sim_processes.h"

#include <poll.h>

#include "sim/sim_machine.h"

namespace {
constexpr int kRealWaitMs = 2;
constexpr std::int64_t kVirtualStepMs = 5;
}  // namespace

void SimProcesses::attach(SimMachine& sim) {
  sim_ = &sim;
  sim.machine.processes = &runner;
  sim.add_source(this, [this] { return runner.activity(); });
}

void SimProcesses::service(const std::vector<pollfd>& /*fds*/, std::int64_t now_ms) {
  // With no program alive the turn costs no real time.
  if (runner.live() == 0) return;
  std::vector<pollfd> fds;
  runner.add_poll_fds(&fds);
  ::poll(fds.data(), fds.size(), kRealWaitMs);
  runner.service(fds, now_ms);
}

std::int64_t SimProcesses::next_wakeup_ms() {
  if (runner.live() == 0 || sim_ == nullptr) return -1;
  return sim_->now() + kVirtualStepMs;
}
