/*
 * Runs a function in a forked child under ptrace and kills it at a chosen stop of a file-changing
 * system call. The parent resumes the child from one stop to the next, lets changes_files judge
 * each call at its entry, and counts the entry and the exit as separate points.
 */
#include "sim/kill_points.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace {

// A system call whose effect a crash could catch half done: opening for
// writing, writing, syncing, renaming, linking and removing. Reads, directory
// listings and closes change nothing on the disk.
bool changes_files(const __ptrace_syscall_info& call) {
  constexpr std::uint64_t kWriting = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;
  const std::uint64_t nr = call.entry.nr;
#ifdef SYS_open
  if (nr == SYS_open) return (call.entry.args[1] & kWriting) != 0;
#endif
  if (nr == SYS_openat) return (call.entry.args[2] & kWriting) != 0;
  switch (nr) {
#ifdef SYS_rename
    case SYS_rename:
#endif
#ifdef SYS_unlink
    case SYS_unlink:
#endif
#ifdef SYS_link
    case SYS_link:
#endif
    case SYS_linkat:
    case SYS_write:
    case SYS_writev:
    case SYS_pwrite64:
    case SYS_ftruncate:
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_unlinkat:
      return true;
    default:
      return false;
  }
}

}  // namespace

KillRun run_killed_at(int point, const std::function<void()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
    // Stops the child before fn starts, so that the parent can set its trace options first. A
    // refused trace exits instead, which the parent reports as kNoTrace.
    raise(SIGSTOP);
    fn();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) return KillRun::kNoTrace;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int signal_to_pass = 0;
  bool in_changing_call = false;
  for (int points = 0;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal_to_pass)));
    signal_to_pass = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) || WIFSIGNALED(status)) return KillRun::kFinished;
    // PTRACE_O_TRACESYSGOOD marks system call stops with 0x80; other stops are signals, passed on
    // at the next resume.
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal_to_pass = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return KillRun::kNoTrace;
    }
    // The exit stop carries no call number, so the verdict from the entry is kept for it.
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) in_changing_call = changes_files(info);
    if (!in_changing_call) continue;
    // Point 0 is the first changing call's entry, before it takes effect, and point 1 its exit.
    if (points++ == point) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return KillRun::kKilled;
    }
  }
}

