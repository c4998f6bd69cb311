#pragma once
// The processes a program on a terminal left behind: every one in its
// session, and every one that still holds the terminal open (a job that put
// itself into a session of its own keeps its descriptors). Read from /proc;
// only processes the host may look at are found, and ended ones waiting for
// their parent (zombies) are not counted.

#include <sys/types.h>

#include <string>
#include <vector>

// session: the program's process id (it leads its session); tty: the path
// of the terminal's slave side ("/dev/pts/7").
std::vector<pid_t> terminal_holders(pid_t session, const std::string& tty);
