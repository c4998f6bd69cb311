#pragma once
// The TIME command line: the host's clock as the log writes it.

struct HostState;

// "Current system time is : " and the timestamp; press_enter(60000) unless
// in expert mode. Clears the response buffer.
void show_time(HostState& hs);
