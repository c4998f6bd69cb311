#pragma once
// Terminal input decoded to PC key codes. The terminal library hands over
// characters and the keys it recognised from terminfo; what it did not
// recognise arrives as ESC and the rest of the sequence. The decoder turns
// all of it into the codes the PC console gave (see keyboard.h):
//  - ESC followed at once by a letter, digit, '-' or '=' is that Alt key
//    (xterm and most terminals send Alt that way), ESC before a recognised
//    key is the Alt form of it;
//  - ESC '[' or ESC 'O' starts a sequence the terminal library did not know:
//    it is swallowed whole, never typed as keys;
//  - ESC with nothing after it in the same burst is the ESC key (the library
//    waits a short delay for the rest of a sequence before it gives up);
//  - Ctrl-L redraws the local screen, as in most full-screen programs.

#include <cstdint>
#include <vector>

enum class TermKey {
  kFunction,  // with a number: 1..12 plain, 13..24 shifted, 25..36 control,
              // 37..48 control-shift, 49..60 alt (xterm's numbering)
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kBackspace,
  kEnter,
  kBackTab,
  kResize,
  kOther,
};

struct TermInput {
  enum class Kind { kChar, kKey, kEndOfBurst };
  Kind kind = Kind::kEndOfBurst;
  char32_t ch = 0;  // kChar: the character (Unicode; control characters as themselves)
  TermKey key = TermKey::kOther;
  int number = 0;  // kFunction: the function key's number

  static TermInput character(char32_t c) { return {Kind::kChar, c, TermKey::kOther, 0}; }
  static TermInput named(TermKey k) { return {Kind::kKey, 0, k, 0}; }
  static TermInput function(int n) { return {Kind::kKey, 0, TermKey::kFunction, n}; }
  static TermInput end_of_burst() { return {}; }
};

class KeyDecoder {
 public:
  struct Output {
    std::vector<int> codes;
    // The terminal wants its picture drawn anew: it changed its size, or the
    // operator pressed Ctrl-L (which is no key for the host).
    bool repaint = false;
  };

  // Decodes one input; codes are appended to out.
  void feed(const TermInput& in, Output* out);
  bool idle() const { return state_ == State::kGround; }

 private:
  enum class State { kGround, kEscape, kCsi, kSs3 };
  void ground(const TermInput& in, Output* out);
  void key(const TermInput& in, bool alt, Output* out);

  State state_ = State::kGround;
  int sequence_length_ = 0;
};

// The scan code of a function key (xterm numbering as above), -1 for none.
int function_key_scan_code(int number);
// The scan code of Alt with a typed character, -1 for none.
int alt_scan_code(char32_t c);
