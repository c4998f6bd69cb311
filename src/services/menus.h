#pragma once
// The host's fixed screens and its small shared prompts: the main menu and
// its expert form, help, information and the two pause prompts. (The
// question asked before a caller leaves is the message base's: a Y writes
// a comment.)

#include <cstdint>

struct HostState;

// The full menu, or in expert mode the one-line prompt (no line end after).
void show_menu(HostState& hs);
// The H and ? command; ends with press_enter_unless_expert(120000).
void show_help(HostState& hs);
// The I command; ends with press_enter_unless_expert(120000).
void show_info(HostState& hs);

// "Press <ENTER> to Continue..." with no echo; returns on RETURN or after
// timeout_ms. Keys typed ahead of it are drained first (remote sessions).
void press_enter(HostState& hs, std::int32_t timeout_ms);
// press_enter, which expert mode skips: how most commands end.
void press_enter_unless_expert(HostState& hs, std::int32_t timeout_ms);
// "Continue? ({Y}/[N]) ": 0 go on (RETURN, Y or any other key), -1 stop (N,
// n, or five minutes of silence or a lost carrier remotely).
std::int16_t ask_continue(HostState& hs);
