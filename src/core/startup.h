#pragma once
// Start-up and shut-down of the host: from the first paint of the banner to the
// waiting loop's door, and the orderly stop back on the boot drive and directory.

#include <string>
#include <vector>

#include "config/config_report.h"
#include "state/host_state.h"

struct StartupOutcome {
  bool error = false;          // the start-up error flag; the abort message says why
  bool port_open = false;      // shut-down closes it
  bool end_requested = false;  // the waiting loop ends before its first pass
};

// What a start-up under --check would have changed on disk, and did not.
struct StartupCheck {
  ConfigReport config;        // the reader's lines, and the personal directories it would make
  bool leftover_log = false;  // a temporary log to merge
};

// Start-up up to the configuration and the leftover log. Returns true when
// the line may be opened, false when shut-down follows at once. With check,
// the configuration is read the same way, but no personal directory is made
// and no log merged: check says what would have been.
bool startup(HostState& hs, StartupOutcome* out, StartupCheck* check = nullptr);

// The rest of start-up: the port and modem, the upload and start-up
// directories, and the waiting screen. Returns true when the waiting loop
// may be entered (it ends before its first pass when out->end_requested).
bool startup_line(HostState& hs, StartupOutcome* out);

// The orderly stop: port closed, the abort report when the error flag is set,
// the boot drive and directory selected again.
void shutdown(HostState& hs, const StartupOutcome& outcome);
