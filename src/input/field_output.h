#pragma once
// Carries out the operations of an edit (input/line_field.h) on the machine:
// the console at once, the caller's bytes unless the session is local.

#include <string_view>

#include "input/line_field.h"
#include "screen/screen.h"

struct HostState;

// `start` is the field start, which kMarkStart moves to the console cursor.
void apply_edit(HostState& hs, const EditOutput& out, ConsolePosition& start);

// A backspace or a printable key (shown as `shown`, 0 for nothing) on the
// field, carried out at once.
void edit_key(HostState& hs, LineField& field, ConsolePosition& start, int key, char shown);

// Bytes to the caller that never wait: what does not fit in the transmit
// ring is lost. Nothing in a local session.
void echo_to_caller(HostState& hs, std::string_view bytes);
