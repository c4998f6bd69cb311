#pragma once
// Running the scheduled call event: dialing another host of our kind,
// logging on there by its prompts and making the configured transfers.

struct HostState;

// Runs the one call event now.
void call_event_run(HostState& hs);
