#pragma once
// Reading the remote host during a call event: one line or prompt at a time
// into hs.response, the wait for its main menu, and the time limits of the
// event's own that keep a remote host that never stops talking from holding
// the event.

#include <cstdint>
#include <string_view>

#include "comm/timers.h"

struct HostState;

// A limit measured from a clock reading of its own, so the reads inside it,
// which start and test the one deadline for their time-outs, do not move it.
struct EventLimit {
  ClockReading start;
  std::int32_t ms = 0;
};
EventLimit event_limit_start(HostState& hs, std::int32_t ms);
bool event_limit_over(HostState& hs, const EventLimit& limit);

// One line of the remote host into hs.response: it ends at LF (kept), after
// 127 characters, or after a second of silence once something came (a
// prompt). Empty reads are answered with a CR to wake the remote host; 0
// after the sixth, once the limit of what the event is doing is over, when
// the carrier is watched and gone, or when the host is told to end. With
// CALLDBUG the line is printed on the console.
int event_read_line(HostState& hs, const EventLimit& limit);

// 1 once the remote host's expert main menu prompt ("Select (") arrives;
// 0 after a failed read or 60 seconds of other lines.
int event_wait_menu(HostState& hs);

// Whether the host has been told to end (a termination signal): the event
// then stops where it is, hangs up and concludes.
bool event_told_to_end(HostState& hs);

// Whether the last line read holds the piece.
bool event_heard(const HostState& hs, std::string_view piece);

// Sends an answer to the remote host.
void event_say(HostState& hs, std::string_view text);
