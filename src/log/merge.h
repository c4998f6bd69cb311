#pragma once
// Putting the block of a call in front of the log. The log keeps its plain
// text form (the newest block first), and a crash at any instant of a merge
// loses and doubles nothing:
//
//   1. the temporary log and then the old log are copied into CORVALEN.NEW,
//      which is committed to disk;
//   2. CORVALEN.TMP is renamed CORVALEN.MRG: from here on, CORVALEN.NEW is
//      known to be complete and to be the next log;
//   3. CORVALEN.NEW is renamed over CORVALEN.LOG, in one step;
//   4. CORVALEN.MRG is removed.
//
// CORVALEN.NEW and CORVALEN.MRG live in the boot directory's private
// directory, out of every caller's reach: a file a caller uploads under one
// of those names is only a file. Each step is made durable before the
// next one (only the last removal is not waited for: a CORVALEN.MRG a crash
// brings back is only removed again). The next
// merge (at start-up or at the next logon) first finishes what a crash left:
// a CORVALEN.NEW without CORVALEN.MRG is thrown away (the old files are
// intact), one with it is put in place, and a lone CORVALEN.MRG is removed
// (its block already heads the log).

struct HostState;

// Finishes an interrupted merge, then merges CORVALEN.TMP when there is
// one. Afterwards the current drive and directory are the start-up ones.
// When the old log or the temporary log cannot be read, or the merged text
// cannot be written, nothing is removed and the next merge tries again.
void log_merge(HostState& hs);

// The boot directory holds a temporary log or what an interrupted merge left.
bool log_leftover(HostState& hs);

// Start-up: merges a leftover temporary log, whatever LOG: says.
void log_startup_merge(HostState& hs);
