#pragma once
// One pass of a line input over both ends, as read_line and edit_line wait.

#include <cstdint>

struct HostState;

struct InputKey {
  enum class From : std::uint8_t { kNothing, kKeyboard, kCaller };
  From from = From::kNothing;
  int code = -1;  // the key code or the caller's byte; an extended key is 0
  int scan = 0;   // an extended key's scan code
};

// A key at the host's keyboard first (an extended key read whole), so that
// the caller's byte stays in the ring for the next pass; else a byte from
// the port, which is read in a local session too; else nothing.
InputKey next_input_key(HostState& hs);

// The input begins to read: what the host sent before it is not taken back
// as the caller's keys when the line echoes it.
void input_begins(HostState& hs);

// When the carrier is watched and the session is not local, reads it into
// hs.session.carrier_present; true when it is gone.
bool watched_carrier_lost(HostState& hs);
