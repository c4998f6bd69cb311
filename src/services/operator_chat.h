#pragma once
// The operator's chat with a caller, opened by F1 at the host's keyboard
// during a remote session's input.

struct HostState;

// Planned with the chat feature: until the chat lands it returns at once,
// so F1 only rings the bell at both ends and ends the prompt's input empty.
void operator_chat(HostState& hs);
