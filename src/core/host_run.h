#pragma once
// The host's whole run on a machine already built: start-up, the report of
// --check or the line and its start-up, the waiting loop, shut-down. main()
// builds the real machine and calls host_run; the simulation builds its own
// and calls host_start, then plays the waiting loop pass by pass.

#include <functional>
#include <string>

#include "core/startup.h"

struct HostState;

struct HostRunOptions {
  bool check = false;  // read and check the configuration, sum it up, open no line, change nothing on disk
  // Opens the line behind COM n and puts it on the machine; false, with the
  // reason in *err, when it cannot be opened.
  std::function<bool(int com, std::string* err)> open_line;
  // What the line behind COM n is, for the report of --check.
  std::function<std::string(int com)> describe_line;
};

// Start-up up to the waiting loop's door. True when the loop may run.
bool host_start(HostState& hs, const HostRunOptions& options, StartupOutcome* out);

// host_start, the waiting loop, shut-down. The exit status: 1 after a fatal
// error (the abort report shown), else 0.
int host_run(HostState& hs, const HostRunOptions& options);
