/*
 * Each turn that is due hands the chunk to the modem if it is online and counts the next period
 * from now, so a late turn brings no burst.
 */
#include "sim/sim_flood.h"

#include "sim/sim_machine.h"

void SimFlood::attach(SimMachine& sim) {
  sim_ = &sim;
  sim.add_source(this, [this] { return ticks_; });
}

void SimFlood::start(std::string chunk, std::int64_t period_ms) {
  chunk_ = std::move(chunk);
  period_ = period_ms;
  next_ = sim_ != nullptr ? sim_->now() : -1;
}

void SimFlood::service(const std::vector<pollfd>& /*fds*/, std::int64_t now) {
  if (sim_ == nullptr || next_ < 0 || now < next_) return;
  if (sim_->modem.online()) {
    sim_->modem.caller_sends(chunk_);
    ++sent_;
  }
  ++ticks_;
  next_ = now + period_;
}
