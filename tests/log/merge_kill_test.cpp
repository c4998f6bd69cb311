// Kills a merge at every point where a crash could leave the disk in a
// different state: a child process runs it under ptrace and gets SIGKILL at
// the entry or the exit of its k-th system call that changes files (open,
// write, fsync, close, rename, unlink...). Then the next start-up runs: every
// block must be in the log exactly once and in order, and nothing of the
// merge left behind.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "log/log.h"
#include "log/merge.h"
#include "log_fixture.h"

namespace {

enum class Outcome { kFinished, kKilled, kNoTrace };

// A system call whose effect a crash could catch half done: opening for
// writing, writing, syncing, renaming and removing. Reads, directory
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

// Runs fn in a traced child and kills it at its point-th crash point (the
// entry or the exit of a system call that changes files), counted from the
// start of fn.
Outcome run_killed_at(int point, const std::function<void()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
    raise(SIGSTOP);
    fn();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) return Outcome::kNoTrace;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int signal_to_pass = 0;
  bool in_changing_call = false;
  for (int points = 0;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal_to_pass)));
    signal_to_pass = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) || WIFSIGNALED(status)) return Outcome::kFinished;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal_to_pass = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return Outcome::kNoTrace;
    }
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) in_changing_call = changes_files(info);
    if (!in_changing_call) continue;
    if (points++ == point) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return Outcome::kKilled;
    }
  }
}

// Which of the merge's files a kill left, as "T", "N", "M" letters.
std::string leftovers(const LogHost& h) {
  std::string s;
  if (h.exists("CORVALEN.TMP")) s += 'T';
  if (h.exists(kScratchNew)) s += 'N';
  if (h.exists(kScratchDone)) s += 'M';
  return s;
}

class MergeKill : public ::testing::Test, public LogHost {
 protected:
  void SetUp() override {
    if (run_killed_at(1 << 30, [] {}) == Outcome::kNoTrace) GTEST_SKIP() << "ptrace is not allowed here";
  }
  void reset_files(const std::string& log, const std::string& tmp) {
    for (const char* name : {"CORVALEN.LOG", "CORVALEN.TMP", kScratchNew, kScratchDone}) {
      std::filesystem::remove(host_file(name));
    }
    if (!log.empty()) write("CORVALEN.LOG", log);
    write("CORVALEN.TMP", tmp);
  }
};

const std::string kOld = "\r\nOLD ONE on at 2400 on Mon Mar 07 10:00:00 1994\r\n\tOff normally on Mon Mar 07 10:05:00 1994\r\n" +
                         old_log_lines(45);
const std::string kBlock = "\r\nNEW ONE on at 9600 on Tue Mar 08 12:00:07 1994\r\n\tDownload of A.ZIP successful\r\n";

}  // namespace

TEST_F(MergeKill, NoBlockLostOrDoubledWhereverTheMergeDies) {
  for (const std::string& old : {kOld, std::string()}) {
    std::set<std::string> states;
    int stop = 0;
    for (;; ++stop) {
      reset_files(old, kBlock);
      const Outcome run = run_killed_at(stop, [this] { log_merge(hs); });
      ASSERT_NE(run, Outcome::kNoTrace);
      if (run == Outcome::kFinished) break;
      states.insert(leftovers(*this));
      log_startup_merge(hs);
      ASSERT_EQ(read("CORVALEN.LOG"), kBlock + old) << "killed at stop " << stop;
      ASSERT_EQ(leftovers(*this), "") << "killed at stop " << stop;
    }
    // The kills met the merge in each of its steps.
    for (const char* state : {"T", "TN", "NM", "M"}) {
      EXPECT_TRUE(states.count(state)) << "no kill left " << state << " (" << stop << " stops)";
    }
  }
}

TEST_F(MergeKill, ACrashInTheRecoveryIsRecoveredToo) {
  int first = 0;
  for (;; ++first) {
    reset_files(kOld, kBlock);
    if (run_killed_at(first, [this] { log_merge(hs); }) == Outcome::kFinished) break;
    const std::string left = leftovers(*this);
    for (int second = 0;; ++second) {
      // Put back what the first kill left, then kill the recovery.
      const std::string log = read("CORVALEN.LOG"), tmp = read("CORVALEN.TMP"), fresh = read(kScratchNew),
                        done = read(kScratchDone);
      const Outcome run = run_killed_at(second, [this] { log_startup_merge(hs); });
      log_startup_merge(hs);
      ASSERT_EQ(read("CORVALEN.LOG"), kBlock + kOld) << "killed at " << first << " (" << left << "), then " << second;
      ASSERT_EQ(leftovers(*this), "");
      if (run == Outcome::kFinished) break;
      for (const auto& [name, bytes] : {std::pair{"CORVALEN.LOG", log}, {"CORVALEN.TMP", tmp},
                                        {kScratchNew, fresh}, {kScratchDone, done}}) {
        std::filesystem::remove(host_file(name));
        if (bytes != "<missing>") write(name, bytes);
      }
    }
  }
}

TEST_F(MergeKill, ACallKilledAtItsLogoffKeepsItsBlockOnce) {
  const std::string logoff = "\tOff normally on Tue Mar 08 12:00:07 1994\r\n";
  std::set<bool> with_logoff;
  for (int stop = 0;; ++stop) {
    reset_files(kOld, kBlock);
    hs.log_file = fs.open("C:\\CORVALEN.TMP", dos::OpenMode::kAppend, dos::FileKind::kText);
    ASSERT_NE(hs.log_file, nullptr);
    const Outcome run = run_killed_at(stop, [this] { log_logoff(hs, kLogoffNormal); });
    hs.log_file.reset();
    log_startup_merge(hs);
    const std::string log = read("CORVALEN.LOG");
    if (log == kBlock + logoff + kOld) {
      with_logoff.insert(true);
    } else {
      ASSERT_EQ(log, kBlock + kOld) << "killed at stop " << stop;
      with_logoff.insert(false);
    }
    if (run == Outcome::kFinished) break;
  }
  EXPECT_EQ(with_logoff.size(), 2u);  // kills fell both before and after the logoff line
}
