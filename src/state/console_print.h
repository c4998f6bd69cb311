#pragma once
// Text for the operator's console alone; the caller sees none of it.

#include <string_view>

struct HostState;

// Writes the text to the console, as the console takes it ('\n' a bare line
// feed); nothing before the host has a machine.
void console_print(HostState& hs, std::string_view text);
