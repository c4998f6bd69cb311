#pragma once
// The operator's keys, queued up front.

#include <cstddef>
#include <deque>
#include <string_view>

#include "machine/keyboard.h"

// Key codes queued up front, for tests and the simulation.
class ScriptedKeyboard : public Keyboard {
 public:
  bool key_waiting() override { return !codes_.empty(); }
  int read_key() override;

  // Each character as its key code (CP437 byte).
  void type(std::string_view text);
  void press(int code) { codes_.push_back(code); }
  void press_extended(int scan_code);
  std::size_t pending() const { return codes_.size(); }

 private:
  std::deque<int> codes_;
};
