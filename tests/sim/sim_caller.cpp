/*
 * Plays the remote caller as a queue of steps that tests chain together. service() runs the front
 * step and goes on as long as steps finish, so one call can complete several. Each expectation
 * searches from where the last match of its kind ended, and a timeout fails the test and drops the
 * rest of the queue. next_wakeup_ms() reports when the front step next needs attention.
 */
#include "sim/sim_caller.h"

#include <gtest/gtest.h>

#include "sim/fake_hayes.h"
#include "sim/virtual_clock.h"

SimCaller& SimCaller::add(Step step) {
  // With an empty queue there is no earlier step to time from, so this step's timeout starts when
  // it is added; a step queued behind others starts when service() pops its predecessor.
  if (steps_.empty()) step_started_ = clock_.now();
  steps_.push_back(std::move(step));
  return *this;
}

SimCaller& SimCaller::ring() {
  return then([this] { modem_.ring(); });
}

SimCaller& SimCaller::expect(std::string text, std::int64_t timeout_ms) {
  return add(Step{Kind::kExpect, std::move(text), timeout_ms, {}, {}});
}

SimCaller& SimCaller::expect_sent(std::string text, std::int64_t timeout_ms) {
  return add(Step{Kind::kExpectSent, std::move(text), timeout_ms, {}, {}});
}

SimCaller& SimCaller::type(std::string text) {
  return then([this, text] { modem_.caller_sends(text); });
}

SimCaller& SimCaller::wait(std::int64_t ms) { return add(Step{Kind::kWait, {}, ms, {}, {}}); }

SimCaller& SimCaller::drop_carrier() {
  return then([this] { modem_.drop_carrier(); });
}

SimCaller& SimCaller::then(std::function<void()> act) { return add(Step{Kind::kAct, {}, 0, std::move(act), {}}); }

SimCaller& SimCaller::skip_received() {
  return then([this] { received_mark_ = modem_.caller_received().size(); });
}

SimCaller& SimCaller::until(std::function<bool()> condition, std::int64_t timeout_ms) {
  return add(Step{Kind::kUntil, {}, timeout_ms, {}, std::move(condition)});
}

bool SimCaller::try_step(Step& step, std::int64_t now) {
  switch (step.kind) {
    case Kind::kAct:
      step.act();
      return true;
    case Kind::kWait:
      return now >= step_started_ + step.ms;
    case Kind::kUntil:
      if (step.condition()) return true;
      if (now >= step_started_ + step.ms) {
        ADD_FAILURE() << "the caller waited " << step.ms << " ms for a condition that never held";
        failed_ = true;
        steps_.clear();
      }
      return false;
    case Kind::kExpect:
    case Kind::kExpectSent: {
      bool sent = step.kind == Kind::kExpectSent;
      const std::string& seen = sent ? modem_.line().sent() : modem_.caller_received();
      std::size_t& mark = sent ? sent_mark_ : received_mark_;
      std::size_t at = seen.find(step.text, mark);
      if (at != std::string::npos) {
        // Moving past the match makes two equal expectations need two prompts: an 8-character text
        // found at 10 leaves the mark at 18.
        mark = at + step.text.size();
        return true;
      }
      if (now >= step_started_ + step.ms) {
        ADD_FAILURE() << "the caller waited " << step.ms << " ms for \"" << step.text << "\" but got \""
                      << seen.substr(mark) << "\"";
        failed_ = true;
        // step lives in this queue, so it must not be touched after the clear, and the message has
        // to be built first.
        steps_.clear();
      }
      return false;
    }
  }
  return false;
}

void SimCaller::service(const std::vector<pollfd>& /*fds*/, std::int64_t now_ms) {
  while (!steps_.empty() && try_step(steps_.front(), now_ms)) {
    steps_.pop_front();
    ++completed_;
    step_started_ = now_ms;
  }
}

std::int64_t SimCaller::next_wakeup_ms() {
  if (steps_.empty()) return -1;
  const Step& s = steps_.front();
  // An action is due at once; otherwise the time is the wait's end or the timeout, though a match
  // may finish the step sooner.
  if (s.kind == Kind::kAct) return clock_.now();
  return step_started_ + s.ms;
}
