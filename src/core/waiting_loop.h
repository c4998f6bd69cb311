#pragma once
// The call waiting loop: about once a second, in a fixed order, the event
// clock, the modem's response, a fax/modem carrier, an ISDN ring, a RING, and
// the local keyboard. An answered call or RETURN starts a session.

#include "core/session.h"
#include "state/host_state.h"

// Runs passes until the end request is set.
void waiting_loop(HostState& hs, WaitingLoopFlags& flags);

// One pass of the loop.
void waiting_pass(HostState& hs, WaitingLoopFlags& flags);
// The pass up to the session it starts: true when a call was answered (and
// greeted) or RETURN asked for a local logon; waiting_pass then runs it.
bool waiting_watch(HostState& hs, WaitingLoopFlags& flags);

// Ringback: 1 when the second call of a ringback was answered with "ATA",
// 0 when it gave up: no second call within the minute, or the host was
// told to end.
int ringback_answer(HostState& hs);
