#pragma once
// The configured tables: set every record to its empty state before the
// configuration is read.

struct HostState;

// allocate is 1 at start-up and 0 before the re-read after a warm boot; the
// external protocols are cleared only at start-up, since "EXTERNAL:" is read
// then only. The tables live inside HostState, so nothing can run out here:
// returns 0.
int tables_prepare(HostState& hs, int allocate);
