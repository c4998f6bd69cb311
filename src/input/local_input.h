#pragma once
// Input that only the host's own keyboard gives, and two small buffer helpers
// for lines read from files.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/bounded_text.h"

struct HostState;

// A line typed at the local keyboard, ended by RETURN, at most m characters
// (a full line keeps overwriting its last character). Printable keys 0x20 to
// 0x7D and backspace edit it; Alt-C runs the operator's shell (hs.operator_keys.shell)
// and the input then carries on. Nothing goes to the line; no time-out; no
// newline is printed. Starts from `initial` (the callers' buffer, cleared).
// Ends early, with what was typed, when the host is told to end (a headless
// host, whose keyboard nobody types on, waits for that).
std::string read_console_line(HostState& hs, std::int16_t m, std::string_view initial = {});

template <std::size_t N>
void read_console_line(HostState& hs, std::int16_t m, BoundedText<N>& buffer) {
  if (m > static_cast<std::int16_t>(N)) m = static_cast<std::int16_t>(N);
  (void)buffer.assign(read_console_line(hs, m, buffer.view()));  // at most m <= N characters: fits
}

// Every CR or LF among positions 0 to n ends the text there (position n may be
// the terminator, which is looked at and stays).
void strip_line_end(std::int16_t n, std::string& line);
template <std::size_t N>
void strip_line_end(std::int16_t n, BoundedText<N>& line) {
  std::string s = line.str();
  strip_line_end(n, s);
  (void)line.assign(s);  // only ever shorter: fits
}

// The first count bytes become 0 (never more than the buffer holds).
void zero_fill(std::int16_t count, std::span<std::uint8_t> buffer);
void zero_fill(std::int16_t count, std::span<char> buffer);
// On a text the first byte is among them: it becomes empty.
template <std::size_t N>
void zero_fill(std::int16_t count, BoundedText<N>& text) {
  if (count > 0) text.clear();
}
