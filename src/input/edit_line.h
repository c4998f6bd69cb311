#pragma once
// The caller inputs' driver: it waits on the machine and feeds the line
// editor's engine (input/line_editor.h), which does all the editing. On it
// run the multi-line text input (edit_line: the message editor's numbered
// lines and the operator chat's shared line, both with word wrap at the
// right margin) and the one-line input (read_line, in caller_io.h).

#include <cstdint>

#include "input/line_editor.h"

struct HostState;

// Runs `editor` (started here) until its input ends and returns its
// result: keys from the host's keyboard and the caller, each pass with
// neither reading the watched carrier, a time-out of timeout_ms measuring
// the longest pause between keys, and a host told to end heard at once. A
// one line's F1 switches hs.chat_enabled or runs the operator chat.
std::int16_t run_line_editor(HostState& hs, LineEditor& editor, std::int32_t timeout_ms);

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
