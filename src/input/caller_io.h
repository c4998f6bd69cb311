#pragma once
// Caller input and output. Everything shown goes to the local console and,
// unless the session is local, to the line; every line read may come from
// the caller's terminal or the operator's keyboard.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bounded_text.h"
#include "input/line_field.h"  // the echo modes

struct HostState;

// The text on the console and, unless local, sent unchanged (modem_send,
// 1000 ms): texts for the line carry their own CR LF.
void say(HostState& hs, std::string_view text);
// count line ends (a bare LF on the console, CR LF to the caller), then the
// bell when bell is 1 (dropped when the transmit ring is full).
void say_newlines(HostState& hs, std::int16_t count, std::int16_t bell);

// Reads a line of at most m characters (a full line keeps overwriting its
// last one) from the caller or the local keyboard, with echo and editing.
// timeout_ms is the longest pause between keys. Returns 0 when RETURN ended
// the line, or when the operator's F1 in a remote session ran the chat (the
// line is then empty); -1 after timeout_ms without a key (the line ended on
// screen, holding what was typed) or, when the carrier is watched, as soon
// as it is lost (no line end; hs.session.carrier_present is 0). Only printable ASCII
// and backspace (from the caller DEL too) edit; every other byte still
// counts as a key. A host told to end takes the time-out at once.
std::int16_t read_line(HostState& hs, std::int16_t m, std::string& line, std::int16_t echo,
                       std::int32_t timeout_ms);
template <std::size_t N>
std::int16_t read_line(HostState& hs, std::int16_t m, BoundedText<N>& line, std::int16_t echo,
                       std::int32_t timeout_ms) {
  if (m > static_cast<std::int16_t>(N)) m = static_cast<std::int16_t>(N);
  std::string s;
  std::int16_t r = read_line(hs, m, s, echo, timeout_ms);
  (void)line.assign(s);  // at most m <= N characters: fits
  return r;
}

// A line typed at the local keyboard only, ended by RETURN; no time-out.
// Echo mode 1 shows the characters, anything else asterisks. Keys 0x20 to
// 0x7D and backspace edit; extended keys are ignored. Starts from what the
// buffer holds (callers clear it). Nothing is printed at the end. Ends with
// what was typed when the host is told to end.
void read_local_line(HostState& hs, std::int16_t m, std::string& line, std::int16_t echo);
template <std::size_t N>
void read_local_line(HostState& hs, std::int16_t m, BoundedText<N>& line, std::int16_t echo) {
  if (m > static_cast<std::int16_t>(N)) m = static_cast<std::int16_t>(N);
  std::string s = line.str();
  read_local_line(hs, m, s, echo);
  (void)line.assign(s);  // at most m <= N characters: fits
}

// Copies the word (ASCII letters and digits; every other byte separates)
// at or after index start into out. Returns where the following word
// begins, or 0 when none follows.
std::int16_t next_word(std::string& out, std::string_view line, std::int16_t start);
