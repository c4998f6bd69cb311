#pragma once
// The protocol menu of the download and upload commands: 1 XModem /
// XModem CRC, 2 1K-XModem, 3 onwards the configured external protocols in
// table order, 9 to abort.

#include <cstdint>

struct HostState;

void show_protocol_menu(HostState& hs);

// The menu and the caller's one-character answer. Returns what read_line
// returned (-1 for a time-out or lost carrier); *choice is the answer as a
// number (anything that is not one counts as 0).
std::int16_t ask_protocol(HostState& hs, int* choice);

// Whether a number names a protocol of the menu (9 does not).
bool is_protocol_choice(const HostState& hs, int choice);
