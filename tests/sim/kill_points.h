#pragma once
// A crash at every point where it could leave the disk in a different
// state: fn runs in a child process under ptrace, which gets SIGKILL at the
// entry or the exit of its k-th system call that changes files (open for
// writing, write, truncate, fsync, rename, link, unlink...).

#include <functional>

enum class KillRun { kFinished, kKilled, kNoTrace };

// Runs fn in a traced child and kills it at its point-th crash point,
// counted from the start of fn. kFinished when fn ran to its end first;
// kNoTrace when ptrace is not allowed here.
KillRun run_killed_at(int point, const std::function<void()>& fn);
