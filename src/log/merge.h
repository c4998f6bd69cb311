#pragma once
// Putting the block of a call in front of the log. The log keeps its plain
// text form (the newest block first), and a crash at any instant of a merge
// loses and doubles nothing:
//
//   1. the temporary log and then the old log are copied into CORVALEN.NEW,
//      which has a second name, CORVALEN.NXT, from the start; the text and
//      both names are committed to disk;
//   2. CORVALEN.NEW is renamed over CORVALEN.TMP: in one step the block is
//      gone as a block of its own and is in the merged text, which
//      CORVALEN.NXT tells apart from any temporary log;
//   3. CORVALEN.TMP is renamed over CORVALEN.LOG, and the boot directory is
//      synced once for both renames;
//   4. CORVALEN.NXT is removed, without waiting for the disk: until the next
//      merge it names the log, which tells that merge there is nothing to do.
//
// CORVALEN.NEW and CORVALEN.NXT live in the boot directory's private
// directory, out of every caller's reach: a file a caller uploads under one
// of those names is only a file. The next merge (at start-up or at the next
// logon) first finishes what a crash left: with CORVALEN.NXT, a log that is
// it is left as it is, a temporary log that is it is put in place, and
// otherwise the merged text is thrown away (the old files are intact).
//
// Where the file system gives no second names, step 2 is the older way:
// CORVALEN.TMP is renamed CORVALEN.MRG, which marks CORVALEN.NEW complete,
// then CORVALEN.NEW is renamed over the log and CORVALEN.MRG removed, each
// step durable before the next. The next merge puts a CORVALEN.NEW with
// CORVALEN.MRG in place, throws one without it away, and removes a lone
// CORVALEN.MRG (its block already heads the log).

struct HostState;

// Finishes an interrupted merge, then merges CORVALEN.TMP when there is
// one. Afterwards the current drive and directory are the start-up ones.
// When the old log or the temporary log cannot be read, or the merged text
// cannot be written, nothing is removed and the next merge tries again.
void log_merge(HostState& hs);

// The boot directory holds a temporary log or what an interrupted merge left.
bool log_leftover(HostState& hs);

// CORVALEN.TMP is merged text a merge could not put in place yet (the log
// became read-only, say): nothing may be appended to it.
bool log_temp_is_merged(HostState& hs);

// Start-up: merges a leftover temporary log, whatever LOG: says.
void log_startup_merge(HostState& hs);
