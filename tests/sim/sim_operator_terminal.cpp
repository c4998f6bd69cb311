/*
 * Runs no program: start() notes the moment and sets an end time, which next_wakeup_ms() reports
 * so that the clock can jump to it.
 */
#include "sim/sim_operator_terminal.h"

#include "machine/environment.h"
#include "pc/screen_text.h"
#include "sim/virtual_clock.h"

bool SimOperatorTerminal::start(const std::vector<std::string>& argv, std::string* err) {
  if (fail || ends_at_ >= 0) {
    if (err) *err = "no such program";
    return false;
  }
  starts.push_back({argv, env_get("PROMPT"), screen_text(video_, false), clock_.now()});
  ends_at_ = clock_.now() + run_ms;
  ++activity_;
  return true;
}

bool SimOperatorTerminal::running() {
  if (ends_at_ < 0) return false;
  if (clock_.now() < ends_at_) return true;
  // Until a call gets here, start() refuses another program, even when the time is up.
  ends_at_ = -1;
  ++activity_;
  return false;
}

void SimOperatorTerminal::service(const std::vector<pollfd>&, std::int64_t) {}

std::int64_t SimOperatorTerminal::next_wakeup_ms() { return ends_at_; }
