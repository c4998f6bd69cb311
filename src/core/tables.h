#pragma once
// The configured tables: set every record to its empty state before the
// configuration is read.

struct HostState;

// allocate is 0 before the re-read after a warm boot; 1, as start-up's fresh
// tables are, also clears the external protocols, since "EXTERNAL:" is read
// at start-up only. The tables live inside HostState, so nothing can run out here:
// returns 0.
int tables_prepare(HostState& hs, int allocate);
