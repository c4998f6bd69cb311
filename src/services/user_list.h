#pragma once
// The V command: the names of the user accounts.

struct HostState;

// Below the VIEW: level a refusal; otherwise every account's first and last
// name, one a line, in table order (nothing else of the accounts). Then
// press_enter(60000) unless in expert mode.
void show_user_list(HostState& hs);
