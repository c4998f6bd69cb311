#pragma once
// The multi-line text input of the host: the message editor's numbered lines
// and the operator chat's shared line, both with word wrap at the right
// margin and input from the caller and the host's keyboard at once.
//
// The engine behind it takes keys and time and gives back echo bytes,
// console operations and an outcome; edit_line is the thin driver that
// waits on the machine.

#include <cstddef>
#include <cstdint>

#include "base/bounded_text.h"

struct HostState;

inline constexpr std::int16_t kEditMessage = 0;  // numbered lines "%2d[", 20 at most
inline constexpr std::int16_t kEditChat = 1;     // lines 0 and 1 in turn until F1

inline constexpr std::int16_t kMessageWidth = 70;
inline constexpr std::int16_t kChatWidth = 75;

// Edits hs.lines at `width` characters a line. Message mode: returns the
// index of the last line entered when an empty line ends the message, 19
// after the twentieth, -1 when the first line is left empty, after
// timeout_ms without a key (newline and bell) or at once when the watched
// carrier is lost, and 0 when the operator presses F1. Chat mode: 0 on F1
// or at the first line end after a time-out, -1 on a lost carrier. The
// caller of message mode clears the twenty lines first.
std::int16_t edit_line(HostState& hs, std::int16_t width, std::int16_t mode,
                       std::int32_t timeout_ms);

// Moves the partial last word of a full line to the start of `next` (which
// must be empty) and ends the line after the break character before it.
// Returns how many characters moved: 0 when the line ends in a break
// character or its last word has 20 characters or more.
std::int16_t wrap_tail(BoundedText<84>& line, BoundedText<84>& next);
