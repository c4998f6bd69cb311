#pragma once
// The operator at the host's own keyboard, scripted like the caller: steps
// run in order as virtual time passes; keys become waiting only when their
// step is reached, so a key pressed "after the prompt" is not read before.
//
//   sim_operator.expect("Enter First Name").type("john smith secret\r");

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "machine/console.h"
#include "machine/keyboard.h"
#include "machine/pump.h"
#include "sim/recording_console.h"

class VirtualClock;

class SimOperator : public Keyboard, public PumpSource {
 public:
  SimOperator(RecordingConsole& console, VirtualClock& clock) : console_(console), clock_(clock) {}

  // Text on the local console, after what the last expect matched.
  SimOperator& expect(std::string text, std::int64_t timeout_ms = 600000);
  SimOperator& type(std::string text);  // each byte as its key code
  SimOperator& press(int code);
  SimOperator& press_extended(int scan_code);
  SimOperator& wait(std::int64_t ms);
  // Runs when its step is reached (a look at the screen mid-session, say).
  SimOperator& then(std::function<void()> act);
  // A key pressed now, ahead of the script (the RETURN that starts a local
  // session whose dialogue the script holds).
  void press_now(int code) { keys_.push_back(code); }

  bool done() const { return steps_.empty(); }
  bool failed() const { return failed_; }
  std::uint64_t activity() const { return completed_ + read_; }
  // The console's record was dropped: the next expect looks from its start.
  void forget_seen() { mark_ = 0; }

  // Keyboard.
  bool key_waiting() override { return !keys_.empty(); }
  int read_key() override;

  // PumpSource.
  void service(const std::vector<pollfd>& fds, std::int64_t now_ms) override;
  std::int64_t next_wakeup_ms() override;

 private:
  enum class Kind { kKeys, kWait, kExpect, kAct };
  struct Step {
    Kind kind;
    std::string text;
    std::deque<int> keys;
    std::int64_t ms = 0;
    std::function<void()> act;
  };
  SimOperator& add(Step step);

  RecordingConsole& console_;
  VirtualClock& clock_;
  std::deque<Step> steps_;
  std::deque<int> keys_;
  std::int64_t step_started_ = 0;
  std::size_t mark_ = 0;
  std::uint64_t completed_ = 0;
  std::uint64_t read_ = 0;
  bool failed_ = false;
};
