#pragma once
// The event clock: the exit time and the scheduled call event.

struct HostState;

// Stores the current hour and minute of the wall clock as the mark.
void clock_mark(HostState& hs);
