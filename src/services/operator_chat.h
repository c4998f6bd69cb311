#pragma once
// The operator page (O) and the keyboard chat of the operator and a caller.

struct HostState;

// A remote caller pages the operator: fifteen bells two seconds apart at
// both ends, ended at once and silently by any byte from the caller (which
// is used up) or by the operator's F1, which opens the chat. With chat
// switched off the caller is told the operator is unavailable. Does nothing
// in a local session.
void page_operator(HostState& hs);

// The chat: both sides type into one shared line, each seeing the other's
// text. Ends on the operator's F1, a lost carrier, or after an hour without
// a key at the next line end. Opened by the page and by F1 during a remote
// session's line input.
void operator_chat(HostState& hs);
