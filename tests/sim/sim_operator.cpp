/*
 * Plays a script of steps against the console's text, moving typed keys into a queue that the host
 * reads one at a time. A turn runs steps from the front until one cannot complete yet, and each
 * completed step restarts the timer for the one behind it. The wake-up time lets the clock jump
 * straight to the end of a wait or the deadline of an expect.
 */
#include "sim/sim_operator.h"

#include <gtest/gtest.h>

#include "sim/virtual_clock.h"

SimOperator& SimOperator::add(Step step) {
  // With no step pending, the timer starts at the adding; otherwise it starts when the step before
  // completes.
  if (steps_.empty()) step_started_ = clock_.now();
  steps_.push_back(std::move(step));
  return *this;
}

SimOperator& SimOperator::expect(std::string text, std::int64_t timeout_ms) {
  return add(Step{Kind::kExpect, std::move(text), {}, timeout_ms, {}});
}

SimOperator& SimOperator::type(std::string text) {
  std::deque<int> keys;
  for (char c : text) keys.push_back(static_cast<unsigned char>(c));
  return add(Step{Kind::kKeys, {}, std::move(keys), 0, {}});
}

SimOperator& SimOperator::press(int code) { return add(Step{Kind::kKeys, {}, {code}, 0, {}}); }

SimOperator& SimOperator::press_extended(int scan_code) {
  return add(Step{Kind::kKeys, {}, {pc_key::kExtended, scan_code}, 0, {}});
}

SimOperator& SimOperator::wait(std::int64_t ms) { return add(Step{Kind::kWait, {}, {}, ms, {}}); }

SimOperator& SimOperator::then(std::function<void()> act) { return add(Step{Kind::kAct, {}, {}, 0, std::move(act)}); }

int SimOperator::read_key() {
  if (keys_.empty()) return -1;
  int k = keys_.front();
  keys_.pop_front();
  ++read_;
  return k;
}

void SimOperator::service(const std::vector<pollfd>& /*fds*/, std::int64_t now_ms) {
  while (!steps_.empty()) {
    Step& s = steps_.front();
    bool complete = false;
    switch (s.kind) {
      case Kind::kKeys:
        keys_.insert(keys_.end(), s.keys.begin(), s.keys.end());
        complete = true;
        break;
      case Kind::kWait:
        complete = now_ms >= step_started_ + s.ms;
        break;
      case Kind::kAct:
        // The step stays at the front while it runs, so steps the action adds queue up behind it,
        // and a deque's push_back keeps s valid.
        s.act();
        complete = true;
        break;
      case Kind::kExpect: {
        // The text is looked for before the time-out, so a match on the deadline's own turn still
        // passes.
        std::size_t at = console_.text().find(s.text, mark_);
        if (at != std::string::npos) {
          mark_ = at + s.text.size();
          complete = true;
        } else if (now_ms >= step_started_ + s.ms) {
          ADD_FAILURE() << "the operator waited " << s.ms << " ms for \"" << s.text << "\" on the console";
          failed_ = true;
          steps_.clear();
          return;
        }
        break;
      }
    }
    if (!complete) return;
    steps_.pop_front();
    ++completed_;
    step_started_ = now_ms;
  }
}

std::int64_t SimOperator::next_wakeup_ms() {
  if (steps_.empty()) return -1;
  const Step& s = steps_.front();
  if (s.kind == Kind::kKeys || s.kind == Kind::kAct) return clock_.now();
  return step_started_ + s.ms;
}
