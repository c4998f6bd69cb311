#pragma once
// The script of the person (or program) at the far end of the line, played
// by the simulation as virtual time passes. Steps run in order; each waits
// until it can complete. A test reads like the dialogue it checks:
//
//   sim.caller.ring().expect("Enter First Name").type("john smith secret\r")
//       .silence(120000).expect("comment").drop_carrier();
//
// An expect that is not met within its time-out fails the test and ends the
// script.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "machine/pump.h"

class FakeHayes;
class VirtualClock;

class SimCaller : public PumpSource {
 public:
  SimCaller(FakeHayes& modem, VirtualClock& clock) : modem_(modem), clock_(clock) {}

  SimCaller& ring();
  // Text the caller receives while online, after what the last expect matched.
  SimCaller& expect(std::string text, std::int64_t timeout_ms = 600000);
  // Any bytes the host writes to the line, modem commands included.
  SimCaller& expect_sent(std::string text, std::int64_t timeout_ms = 600000);
  SimCaller& type(std::string text);
  SimCaller& wait(std::int64_t ms);
  SimCaller& silence(std::int64_t ms) { return wait(ms); }
  SimCaller& drop_carrier();
  SimCaller& then(std::function<void()> act);
  // What was received so far is passed over: the next expect looks after it
  // (after a file transfer, whose bytes are no text to match).
  SimCaller& skip_received();
  // Waits until the condition holds (another party of the test is done).
  SimCaller& until(std::function<bool()> condition, std::int64_t timeout_ms = 600000);

  bool done() const { return steps_.empty(); }
  bool failed() const { return failed_; }
  std::uint64_t activity() const { return completed_; }
  // The modem's and the line's records were dropped: the next expect looks
  // from their new start.
  void forget_seen() {
    received_mark_ = 0;
    sent_mark_ = 0;
  }

  void service(const std::vector<pollfd>& fds, std::int64_t now_ms) override;
  std::int64_t next_wakeup_ms() override;

 private:
  enum class Kind { kAct, kWait, kExpect, kExpectSent, kUntil };
  struct Step {
    Kind kind;
    std::string text;
    std::int64_t ms = 0;
    std::function<void()> act;
    std::function<bool()> condition;
  };
  SimCaller& add(Step step);
  bool try_step(Step& step, std::int64_t now);

  FakeHayes& modem_;
  VirtualClock& clock_;
  std::deque<Step> steps_;
  std::int64_t step_started_ = -1;  // when the current step became current
  std::size_t received_mark_ = 0;
  std::size_t sent_mark_ = 0;
  std::uint64_t completed_ = 0;
  bool failed_ = false;
};
