#pragma once
// The processes a program left behind: every one its keeper has to reap
// (whatever it started, wherever it went: a session of its own, no
// terminal, its parent gone), every one in its session, and every one that
// still holds its terminal open (a descriptor passed on). Read from /proc;
// only processes the host may look at are found, and ended ones waiting to
// be reaped (zombies) are not counted.

#include <sys/types.h>

#include <string>
#include <vector>

// keeper: the process the program runs under, which is not counted itself
// (-1 when it is gone); session: the program's process id (it leads its
// session); tty: the path of the terminal's slave side ("/dev/pts/7"), or
// empty.
std::vector<pid_t> program_leftovers(pid_t keeper, pid_t session, const std::string& tty);
