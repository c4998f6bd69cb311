#include "real/vmodem/charset.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "pc/cp437.h"

namespace {

constexpr char kUnknown = '?';

bool kept_control(std::uint8_t b) {
  return b == 0x00 || b == 0x07 || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0D || b == 0x1B;
}

// Each code as the caller's terminal gets it: one to three bytes of UTF-8
// (the code page lies in the first plane).
struct Drawn {
  std::uint8_t size;
  char bytes[3];
};

std::array<Drawn, 256> drawn_table() {
  std::array<Drawn, 256> t{};
  for (int b = 0; b < 256; ++b) {
    const auto code = static_cast<std::uint8_t>(b);
    Drawn& d = t[code];
    const char32_t u = kept_control(code) ? code : cp437_to_unicode(code);
    std::string bytes;
    append_utf8(bytes, u);
    d.size = static_cast<std::uint8_t>(bytes.size());
    bytes.copy(d.bytes, bytes.size());
  }
  return t;
}

const std::array<Drawn, 256>& drawn() {
  static const std::array<Drawn, 256> t = drawn_table();
  return t;
}

// The codes that reach the caller as the same one byte.
std::array<bool, 256> passes_table() {
  std::array<bool, 256> t{};
  const std::array<Drawn, 256>& d = drawn();
  for (int b = 0; b < 256; ++b) t[b] = d[b].size == 1 && static_cast<std::uint8_t>(d[b].bytes[0]) == b;
  return t;
}

const std::array<bool, 256>& passes() {
  static const std::array<bool, 256> t = passes_table();
  return t;
}

// Whether the eight bytes at p are all printable ASCII (0x20..0x7E), which
// pass as they are: no byte below 0x20, none above 0x7E.
bool all_printable(const std::uint8_t* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  const std::uint64_t below = (w - kOnes * 0x20) & ~w & kHigh;
  const std::uint64_t above = ((w + kOnes * (0x7F - 0x7E)) | w) & kHigh;
  return (below | above) == 0;
}

// How many bytes a character that starts with b has; 0 when b starts none.
std::uint8_t sequence_length(std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Whether b may follow what is held. The second byte also rules out the
// overlong forms, the surrogates and what lies past U+10FFFF.
bool may_follow(const CharsetLine& c, std::uint8_t b) {
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (c.held_count == 1) {
    switch (c.held[0]) {
      case 0xE0: low = 0xA0; break;
      case 0xED: high = 0x9F; break;
      case 0xF0: low = 0x90; break;
      case 0xF4: high = 0x8F; break;
      default: break;
    }
  }
  return b >= low && b <= high;
}

void put_code(char32_t u, std::string& out) {
  const int code = unicode_to_cp437(u);
  out += code < 0 ? kUnknown : static_cast<char>(code);
}

// The held bytes and b make a whole character.
void finish(CharsetLine& c, std::uint8_t b, std::string& out) {
  char32_t u = c.held[0] & (0x7F >> c.held_need);
  for (int i = 1; i < c.held_count; ++i) u = (u << 6) | (c.held[i] & 0x3F);
  u = (u << 6) | (b & 0x3F);
  c.held_count = 0;
  put_code(u, out);
}

// One byte while translating; b is not ASCII or something is held.
void take(CharsetLine& c, std::uint8_t b, std::int64_t now, std::string& out) {
  if (c.held_count > 0) {
    if (may_follow(c, b)) {
      if (c.held_count + 1 == c.held_need) {
        finish(c, b, out);
      } else {
        c.held[c.held_count++] = b;
      }
      return;
    }
    // Broken off: the start stands for one unknown character, and b begins
    // afresh.
    c.held_count = 0;
    out += kUnknown;
  }
  if (b < 0x80) {
    out += static_cast<char>(b);
    return;
  }
  const std::uint8_t need = sequence_length(b);
  if (need == 0) {
    out += kUnknown;
    return;
  }
  c.held[0] = b;
  c.held_count = 1;
  c.held_need = need;
  c.held_until_ms = now + kCharsetHoldMs;
}

}  // namespace

void charset_to_caller(const CharsetLine& c, const std::uint8_t* p, std::size_t n, std::string& out) {
  if (!c.translating) {
    out.append(reinterpret_cast<const char*>(p), n);
    return;
  }
  const std::array<Drawn, 256>& t = drawn();
  const std::array<bool, 256>& same = passes();
  std::size_t i = 0;
  while (i < n) {
    // A run that passes as it is, in one append: text eight bytes at a
    // time, a word with anything else in it byte by byte.
    const std::size_t run = i;
    while (i < n) {
      if (i + 8 <= n && all_printable(p + i)) {
        i += 8;
      } else if (same[p[i]]) {
        ++i;
      } else {
        break;
      }
    }
    out.append(reinterpret_cast<const char*>(p + run), i - run);
    // A run of drawn codes (a box's line), gathered and appended at once.
    char drawn_run[3 * 64];
    std::size_t size = 0;
    for (; i < n && !same[p[i]] && size + 3 <= sizeof drawn_run; ++i) {
      const Drawn& d = t[p[i]];
      std::memcpy(drawn_run + size, d.bytes, 3);
      size += d.size;
    }
    out.append(drawn_run, size);
  }
}

void charset_from_caller(CharsetLine& c, const std::uint8_t* p, std::size_t n, std::int64_t now,
                         std::string& out) {
  if (!c.translating) {
    out.append(reinterpret_cast<const char*>(p), n);
    return;
  }
  charset_tick(c, now);
  std::size_t i = 0;
  while (i < n) {
    if (c.held_count == 0 && p[i] < 0x80) {
      std::size_t end = i + 1;
      while (end < n && p[end] < 0x80) ++end;
      out.append(reinterpret_cast<const char*>(p + i), end - i);
      i = end;
      continue;
    }
    take(c, p[i++], now, out);
  }
}

void charset_tick(CharsetLine& c, std::int64_t now) {
  if (c.held_count > 0 && now >= c.held_until_ms) c.held_count = 0;
}

std::int64_t charset_next_wakeup_ms(const CharsetLine& c) { return c.held_count > 0 ? c.held_until_ms : -1; }

void charset_set_translating(CharsetLine& c, bool on, std::string& out) {
  if (!on && c.held_count > 0) out.append(reinterpret_cast<const char*>(c.held), c.held_count);
  c.held_count = 0;
  c.translating = on;
}
