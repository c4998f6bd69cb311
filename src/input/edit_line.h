#pragma once
// The multi-line text input of the host: the message editor's numbered lines
// and the operator chat's shared line, both with word wrap at the right
// margin and input from the caller and the host's keyboard at once.
//
// The engine behind it (term/line_editor.h, with wrap_tail and the modes)
// takes keys and time and gives back echo bytes, console operations and an
// outcome; edit_line is the thin driver that waits on the machine.

#include <cstdint>

#include "input/line_editor.h"

struct HostState;

// Edits hs.lines at `width` characters a line (at most a line buffer's 84).
// Message mode: returns the index of the last line entered when an empty
// line ends the message, 19 after the twentieth, -1 when the first line is
// left empty, after timeout_ms without a key (newline and bell) or at once
// when the watched carrier is lost, and 0 when the operator presses F1.
// Chat mode: 0 on F1 or at the first line end after a time-out, -1 on a
// lost carrier. The caller of message mode clears the twenty lines first.
// A host told to end takes the time-out at once (the chat then ends its
// line there).
std::int16_t edit_line(HostState& hs, std::int16_t width, std::int16_t mode,
                       std::int32_t timeout_ms);
