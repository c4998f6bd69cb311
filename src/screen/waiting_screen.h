#pragma once
// The screen the host shows between calls: banner, state and keys, each line
// centred across the screen. It neither clears the screen nor touches the
// cursor; callers clear first.

struct HostState;

void waiting_screen(HostState& hs);
