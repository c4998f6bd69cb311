#pragma once
// The abort message: the text of the fatal problem that the host shows when
// it stops.

#include <string_view>

struct HostState;

// Replaces the abort message, cut to its 79 characters (long names can make
// a message longer).
void set_abort_message(HostState& hs, std::string_view text);
// The first error wins: when *failed is not set yet, sets it and replaces
// the abort message; otherwise changes nothing.
void set_first_error(HostState& hs, bool& failed, std::string_view text);
