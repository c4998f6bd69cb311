#pragma once
// The host's own bytes coming back. A modem in command mode echoes what it
// is sent (E1): once the caller has hung up and the carrier is not watched,
// everything the host says returns to it as if the caller had typed it, and
// a host that answered would go on answering its own answers. The port keeps
// what it sent lately and takes none of it back as input.
//
// A run of received bytes starts to follow what was sent where a CR LF
// received and the 14 bytes after it were sent, before the line input now
// reading began; the host says the same things again and again, so it
// follows every such place at once, and each place drops out when the bytes
// depart from what was sent after it. The run counts as the host's own, and
// what follows of it is dropped, once it has matched across a second CR LF
// or up to that input's start: a caller who types or pastes what the host
// showed sends a bare CR for a line end, and never the prompt being
// answered. Until then the run's bytes are input; it ends with the last
// place it follows.
//
// Bytes and counts in, bytes out: nothing here touches the line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t kEchoWindow = 16;

struct LineEcho {
  std::string sent;            // the last bytes sent, oldest first
  std::uint64_t sent_end = 0;  // how many were ever sent: `sent` ends there
  std::vector<std::uint64_t> sent_line_ends;  // where each CR LF in `sent` begins
  std::uint64_t reading = 0;   // where the line input now reading began; 0 none

  // Outside a run: how many bytes came since it ended, the last of them (a
  // window may begin in an earlier delivery), and the CR LFs among the
  // last 15 (bit k: one ended k bytes back).
  std::uint64_t outside = 0;
  std::array<char, kEchoWindow - 1> carry{};
  std::uint16_t line_end_ages = 0;
  char last = 0;

  // A run: the places in what was sent that it follows, each at the byte
  // expected next, in order; none outside a run.
  std::vector<std::uint64_t> next;
  bool own = false;            // the run is the host's own
  int line_ends = 0;           // CR LF pairs the run matched

  bool paused = false;  // what is sent is not kept (a transfer has the line)
};

// Bytes that left for the line, in order; nothing while paused.
void line_echo_sent(LineEcho& echo, const std::uint8_t* bytes, std::size_t n);
// A line input begins to read; `sent_by_then` counts the bytes sent so far
// and those still queued to go before anything it sends.
void line_echo_reading(LineEcho& echo, std::uint64_t sent_by_then);
// Takes the host's own bytes out of n received ones, in place; how many are
// left for the host.
std::size_t line_echo_take(LineEcho& echo, std::uint8_t* bytes, std::size_t n);
// The call is over: nothing sent in it comes back as its echo.
void line_echo_forget(LineEcho& echo);
