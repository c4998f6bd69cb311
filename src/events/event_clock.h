#pragma once
// The event clock: the exit time and the scheduled call event. It works in
// whole minutes of the local time of day, with no date.

struct HostState;

// The clock has something to watch: the exit time (event mode) or a call
// event.
bool event_clock_watched(const HostState& hs);

// mode 0, the poll of the waiting loop: runs a call event that is due and
// returns 1 when the exit time is this minute; *start_dir_lost (when given)
// becomes true when an event could not enter the start-up directory again.
// mode 1, the catch-up after a busy stretch: 1 when the exit time lies from
// the mark's minute to now.
int event_poll(HostState& hs, int mode, bool* start_dir_lost = nullptr);
