#pragma once
// Start-up's part that opens the line: the port at its address and vector,
// its speed, the modem's reset and initialisation with their retries, the
// upload and start-up directories, the locked speed and the debug report.
//
// Call it after the configuration was read without error, with
// hs.machine->line set to the line that hs.settings.com_port is mapped to. Errors
// store their text in hs.abort_message and set *error; the first error wins.
// The screen is not touched: when it returns kReady or kEndRequested and
// hs.settings.debug is 0, the caller clears the screen, then paints the waiting
// screen. Whatever the result, shut-down calls shutdown_close_line().

#include <cstdint>

struct HostState;

enum class LineStartup {
  kReady,         // the port is open and the modem ready: enter the waiting loop
  kEndRequested,  // the start-up directory failed: paint the waiting screen, but the loop ends before its first pass
  kShutDown,      // an error before the start-up directory: go straight to shut-down
};

LineStartup startup_open_line(HostState& hs, bool* error);

// The upload directory, when one is configured, entered on its own drive
// (the current drive stays); false after "Error accessing Default Upload
// directory!".
bool startup_enter_upload_dir(HostState& hs, bool* error);
// The start-up directory, whose drive becomes the current one; false after
// "Error accessing Start-up directory!". Both change only the DOS layer's
// current directories, nothing on disk, so --check runs them too.
bool startup_enter_start_dir(HostState& hs, bool* error);

// Closes the port when one is open (DTR and RTS dropped).
void shutdown_close_line(HostState& hs);
