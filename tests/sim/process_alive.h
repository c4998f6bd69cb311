#pragma once
// For tests of programs the host runs: whether a process is still there.

#include <sys/types.h>

// True while the process exists and has not merely ended waiting for its
// parent to see it (a zombie).
bool process_alive(pid_t pid);
