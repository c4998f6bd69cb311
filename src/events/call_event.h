#pragma once
// The scheduled call event: dialing another host of our kind, logging on
// there by its prompts, the configured transfers (event_transfers.h) and the
// goodbye. The host recognises the remote host only by fixed pieces of the
// texts it sends, so those pieces are the protocol between two hosts.

struct HostState;

// Runs call event n (from 0) start to end, its log block included, and
// leaves the waiting screen drawn again in the start-up directory; false
// when that directory could not be entered again.
bool event_run(HostState& hs, int n);

// Dials with the redials; 1 connected and logged on, 0 not.
int event_dial(HostState& hs, int n);

// Answers the remote host's logon prompts; 1 at its full main menu (then
// expert mode is turned on there), 0 when a read failed or it took too long.
int event_remote_logon(HostState& hs, int n);

// Logs off at the remote host and hangs up; always 1.
int event_goodbye(HostState& hs);
