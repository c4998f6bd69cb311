#pragma once
// The operator's keyboard as the PC's console gave it: a test whether a key
// is waiting and an unechoed read of one key code. Keys are BIOS codes: ESC 27,
// RETURN 13, backspace 8, printable characters as themselves (CP437), and an
// extended key as two codes, 0 then its scan code.

#include <cstddef>
#include <cstdint>
#include <string_view>

struct Machine;

namespace pc_key {
inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kReturn = 13;
inline constexpr int kEscape = 27;
inline constexpr int kExtended = 0;  // the first code of an extended key

// Scan codes, the second code of an extended key.
inline constexpr int kShiftTab = 15;
inline constexpr int kAltC = 46;
inline constexpr int kF1 = 59;  // F1..F10 are 59..68
inline constexpr int kHome = 71;
inline constexpr int kUp = 72;
inline constexpr int kPageUp = 73;
inline constexpr int kLeft = 75;
inline constexpr int kRight = 77;
inline constexpr int kEnd = 79;
inline constexpr int kDown = 80;
inline constexpr int kPageDown = 81;
inline constexpr int kInsert = 82;
inline constexpr int kDelete = 83;
inline constexpr int kF11 = 133;
inline constexpr int kF12 = 134;
}  // namespace pc_key

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual bool key_waiting() = 0;
  // The next key code, without echo; -1 when none is waiting.
  virtual int read_key() = 0;
};

// No one types here (a headless host).
class NullKeyboard : public Keyboard {
 public:
  bool key_waiting() override { return false; }
  int read_key() override { return -1; }
};

// The blocking read of the console: turns the machine's idle pump until a
// key is waiting and reads it. -1 when the host has been told to end (a
// termination signal), so no wait hangs the host.
int keyboard_wait_key(Machine& machine);
