#pragma once
// Reads CORVALEN.CFG from the boot directory into the host state and its
// tables, checks it and reports the first problem.

#include "config/config_report.h"
#include "config/config_tokens.h"

struct HostState;

// first_read is 1 at start-up (every keyword, the final checks and the
// defaults) and 0 at the re-read after a warm boot (accounts, access, logging,
// directories and the call event only). Returns 0, or 1 after printing
// "Config file error occurred" and the abort message on the console. With a
// report (--check) the personal directories are not made but listed there
// (personal_dirs_prepare), so that nothing on disk changes, and the report
// says which lines the problems are about.
int config_read(HostState& hs, int first_read, ConfigReport* report = nullptr);

// The same reader fed from source instead of the file; a null source stands
// for a file that cannot be opened.
int config_read_from(HostState& hs, int first_read, const LineSource* source, ConfigReport* report = nullptr);
