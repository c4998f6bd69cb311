#pragma once
// The command loop's steps for one command line in hs.response: the lines
// that are not on the menu (a time-out, QUIT, "NO CARRIER", TIME) and the
// dispatch on the first letter to the caller services.

#include <cstdint>
#include <string_view>

struct HostState;
struct WaitingLoopFlags;

struct SessionRun {
  WaitingLoopFlags& flags;
  bool end = false;               // the command loop stops
  std::int16_t logoff_reason = -1;  // pending LogoffReason, -1 none
  // Why the call ends, whatever LOG: says, for the line's record of calls:
  // a LogoffReason, -1 none.
  std::int16_t end_reason = -1;
};

// One row of the dispatch table: a letter, the service it runs, and the
// handler that runs it.
struct SessionCommand {
  char letter;  // upper case
  void (*handler)(HostState& hs, SessionRun& run);
};

// The row for the first character of a command line, upper or lower case
// alike; none for an empty line or a letter not on the table.
const SessionCommand* session_command(std::string_view line);

// What the command loop does with the line just read: a time-out or lost
// carrier ends the session, then QUIT, "NO CARRIER" and TIME, then the
// command table's letter; read_result is what read_line returned.
void session_handle_line(HostState& hs, SessionRun& run, std::int16_t read_result);
