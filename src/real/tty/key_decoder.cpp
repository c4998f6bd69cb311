#include "real/tty/key_decoder.h"

#include <array>

#include "machine/keyboard.h"
#include "pc/cp437.h"

namespace {

// A sequence longer than this is not one the terminal sent: drop it.
constexpr int kMaxSequence = 16;

constexpr char32_t kCtrlL = 0x0C;

struct NamedKeyCodes {
  TermKey key;
  int plain;  // scan code, or a plain code when extended is false
  bool extended;
  int alt;  // scan code with Alt, -1 none
};

constexpr std::array<NamedKeyCodes, 13> kNamedKeys = {{
    {TermKey::kUp, pc_key::kUp, true, 152},
    {TermKey::kDown, pc_key::kDown, true, 160},
    {TermKey::kLeft, pc_key::kLeft, true, 155},
    {TermKey::kRight, pc_key::kRight, true, 157},
    {TermKey::kHome, pc_key::kHome, true, 151},
    {TermKey::kEnd, pc_key::kEnd, true, 159},
    {TermKey::kPageUp, pc_key::kPageUp, true, 153},
    {TermKey::kPageDown, pc_key::kPageDown, true, 161},
    {TermKey::kInsert, pc_key::kInsert, true, 162},
    {TermKey::kDelete, pc_key::kDelete, true, 163},
    {TermKey::kBackspace, pc_key::kBackspace, false, 14},
    {TermKey::kEnter, pc_key::kReturn, false, 28},
    {TermKey::kBackTab, pc_key::kShiftTab, true, -1},
}};

// Scan codes of Alt with a letter, 'a' to 'z'.
constexpr std::array<int, 26> kAltLetters = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

void extended(KeyDecoder::Output* out, int scan) {
  out->codes.push_back(pc_key::kExtended);
  out->codes.push_back(scan);
}

}  // namespace

int function_key_scan_code(int n) {
  // Per modifier group of twelve: the scan codes of F1..F10, then F11, F12.
  struct Group {
    int f1;   // F1..F10 are f1..f1 + 9; -1 when the PC had no such key
    int f11;  // F11, F12 follows
  };
  constexpr std::array<Group, 5> kGroups = {{
      {59, 133},   // plain
      {84, 135},   // shift
      {94, 137},   // control
      {-1, -1},    // control-shift
      {104, 139},  // alt
  }};
  if (n < 1 || n > 60) return -1;
  const Group& g = kGroups[static_cast<std::size_t>((n - 1) / 12)];
  int i = (n - 1) % 12;
  if (g.f1 < 0) return -1;
  return i < 10 ? g.f1 + i : g.f11 + (i - 10);
}

int alt_scan_code(char32_t c) {
  if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  if (c >= 'a' && c <= 'z') return kAltLetters[c - 'a'];
  if (c >= '1' && c <= '9') return 120 + static_cast<int>(c - '1');
  if (c == '0') return 129;
  if (c == '-') return 130;
  if (c == '=') return 131;
  return -1;
}

void KeyDecoder::feed(const TermInput& in, Output* out) {
  switch (state_) {
    case State::kGround:
      ground(in, out);
      return;

    case State::kEscape:
      state_ = State::kGround;
      if (in.kind == TermInput::Kind::kEndOfBurst) {
        out->codes.push_back(pc_key::kEscape);
        return;
      }
      if (in.kind == TermInput::Kind::kKey) {
        key(in, true, out);
        return;
      }
      if (in.ch == '[') {
        state_ = State::kCsi;
        sequence_length_ = 0;
        return;
      }
      if (in.ch == 'O') {
        state_ = State::kSs3;
        return;
      }
      if (int scan = alt_scan_code(in.ch); scan >= 0) {
        extended(out, scan);
        return;
      }
      // ESC and then a key with no Alt form: both keys as typed.
      out->codes.push_back(pc_key::kEscape);
      ground(in, out);
      return;

    case State::kCsi:
      if (in.kind == TermInput::Kind::kEndOfBurst) {
        state_ = State::kGround;
        if (sequence_length_ == 0) extended(out, 26);  // ESC [ alone: Alt-[
        return;
      }
      if (in.kind == TermInput::Kind::kChar && in.ch >= 0x20 && in.ch <= 0x3F &&
          ++sequence_length_ <= kMaxSequence) {
        return;  // parameters and intermediates
      }
      state_ = State::kGround;
      if (in.kind == TermInput::Kind::kChar && in.ch >= 0x40 && in.ch <= 0x7E) return;  // final
      if (sequence_length_ > kMaxSequence) return;
      ground(in, out);  // broken off by something that is no part of a sequence
      return;

    case State::kSs3:
      state_ = State::kGround;
      if (in.kind == TermInput::Kind::kEndOfBurst) {
        extended(out, alt_scan_code('o'));  // ESC O alone: Alt-O
        return;
      }
      if (in.kind == TermInput::Kind::kChar && in.ch >= 0x40 && in.ch <= 0x7E) return;
      ground(in, out);
      return;
  }
}

void KeyDecoder::ground(const TermInput& in, Output* out) {
  if (in.kind == TermInput::Kind::kEndOfBurst) return;
  if (in.kind == TermInput::Kind::kKey) {
    key(in, false, out);
    return;
  }
  char32_t c = in.ch;
  if (c == pc_key::kEscape) {
    state_ = State::kEscape;
  } else if (c == kCtrlL) {
    out->repaint = true;
  } else if (c == 0) {
    extended(out, 3);  // Ctrl-@
  } else if (c == 0x7F) {
    out->codes.push_back(pc_key::kBackspace);  // what most terminals send for backspace
  } else if (c < 0x7F) {
    out->codes.push_back(static_cast<int>(c));
  } else if (int b = unicode_to_cp437(c); b >= 0) {
    out->codes.push_back(b);
  }
}

void KeyDecoder::key(const TermInput& in, bool alt, Output* out) {
  if (in.key == TermKey::kResize) {
    out->repaint = true;
    if (alt) out->codes.push_back(pc_key::kEscape);
    return;
  }
  if (in.key == TermKey::kFunction) {
    int n = in.number;
    if (alt && n >= 1 && n <= 12) n += 48;
    if (int scan = function_key_scan_code(n); scan >= 0) extended(out, scan);
    return;
  }
  for (const NamedKeyCodes& k : kNamedKeys) {
    if (k.key != in.key) continue;
    if (alt && k.alt >= 0) {
      extended(out, k.alt);
    } else if (k.extended) {
      extended(out, k.plain);
    } else {
      out->codes.push_back(k.plain);
    }
    return;
  }
  // A key the PC had no code for: nothing.
}
