// Kills a merge at every point where a crash could leave the disk in a
// different state: a child process runs it under ptrace and gets SIGKILL at
// the entry or the exit of its k-th system call that changes files (open,
// write, fsync, close, rename, unlink...). Then the next start-up runs: every
// block must be in the log exactly once and in order, and nothing of the
// merge left behind.

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "log/log.h"
#include "log/merge.h"
#include "log_fixture.h"
#include "sim/kill_points.h"

namespace {

constexpr const char* kNames[] = {"CORVALEN.LOG", "CORVALEN.TMP", kScratchNew, kScratchDone, kScratchNext};

// Which of the merge's files a kill left, as "T", "N", "M", "X" letters.
std::string leftovers(const LogHost& h) {
  std::string s;
  if (h.exists("CORVALEN.TMP")) s += 'T';
  if (h.exists(kScratchNew)) s += 'N';
  if (h.exists(kScratchDone)) s += 'M';
  if (h.exists(kScratchNext)) s += 'X';
  return s;
}

// The merge's files as a kill left them, names of one file kept as one.
struct Snapshot {
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  std::vector<std::pair<std::string, std::string>> links;  // name, earlier name of the same file

  explicit Snapshot(const LogHost& h) {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (!h.exists(kNames[i])) continue;
      std::size_t j = 0;
      while (j < i && !h.same_file(kNames[j], kNames[i])) ++j;
      if (j < i) {
        links.emplace_back(kNames[i], kNames[j]);
      } else {
        files.emplace_back(kNames[i], h.read(kNames[i]));
      }
    }
  }
  void restore(const LogHost& h) const {
    for (const char* name : kNames) std::filesystem::remove(h.host_file(name));
    for (const auto& [name, bytes] : files) h.write(name, bytes);
    for (const auto& [name, first] : links) h.link(first, name);
  }
};

class MergeKillRealTime : public ::testing::Test, public LogHost {
 protected:
  void SetUp() override {
    if (run_killed_at(1 << 30, [] {}) == KillRun::kNoTrace) GTEST_SKIP() << "ptrace is not allowed here";
  }
  void reset_files(const std::string& log, const std::string& tmp) {
    for (const char* name : kNames) std::filesystem::remove(host_file(name));
    if (!log.empty()) write("CORVALEN.LOG", log);
    write("CORVALEN.TMP", tmp);
  }
};

const std::string kOld = "\r\nOLD ONE on at 2400 on Mon Mar 07 10:00:00 1994\r\n\tOff normally on Mon Mar 07 10:05:00 1994\r\n" +
                         old_log_lines(45);
const std::string kBlock = "\r\nNEW ONE on at 9600 on Tue Mar 08 12:00:07 1994\r\n\tDownload of A.ZIP successful\r\n";

}  // namespace

TEST_F(MergeKillRealTime, NoBlockLostOrDoubledWhereverTheMergeDies) {
  for (const std::string& old : {kOld, std::string()}) {
    std::set<std::string> states;
    int stop = 0;
    for (;; ++stop) {
      reset_files(old, kBlock);
      const KillRun run = run_killed_at(stop, [this] { log_merge(hs); });
      ASSERT_NE(run, KillRun::kNoTrace);
      if (run == KillRun::kFinished) break;
      states.insert(leftovers(*this));
      log_startup_merge(hs);
      ASSERT_EQ(read("CORVALEN.LOG"), kBlock + old) << "killed at stop " << stop;
      ASSERT_EQ(leftovers(*this), "") << "killed at stop " << stop;
    }
    // The kills met the merge in each of its steps: the merged text being
    // written, with its second name, in the temporary log's place, the log.
    for (const char* state : {"T", "TN", "TNX", "TX", "X"}) {
      EXPECT_TRUE(states.count(state)) << "no kill left " << state << " (" << stop << " stops)";
    }
  }
}

TEST_F(MergeKillRealTime, ACrashInTheRecoveryIsRecoveredToo) {
  int first = 0;
  for (;; ++first) {
    reset_files(kOld, kBlock);
    if (run_killed_at(first, [this] { log_merge(hs); }) == KillRun::kFinished) break;
    const std::string left = leftovers(*this);
    for (int second = 0;; ++second) {
      // Put back what the first kill left, then kill the recovery.
      const Snapshot left_files(*this);
      const KillRun run = run_killed_at(second, [this] { log_startup_merge(hs); });
      log_startup_merge(hs);
      ASSERT_EQ(read("CORVALEN.LOG"), kBlock + kOld) << "killed at " << first << " (" << left << "), then " << second;
      ASSERT_EQ(leftovers(*this), "");
      if (run == KillRun::kFinished) break;
      left_files.restore(*this);
    }
  }
}

TEST_F(MergeKillRealTime, ACallKilledAtItsLogoffKeepsItsBlockOnce) {
  const std::string logoff = "\tOff normally on Tue Mar 08 12:00:07 1994\r\n";
  std::set<bool> with_logoff;
  for (int stop = 0;; ++stop) {
    reset_files(kOld, kBlock);
    hs.log.log_file = fs.open("C:\\CORVALEN.TMP", dos::OpenMode::kAppend, dos::FileKind::kText);
    ASSERT_NE(hs.log.log_file, nullptr);
    const KillRun run = run_killed_at(stop, [this] { log_logoff(hs, kLogoffNormal); });
    hs.log.log_file.reset();
    log_startup_merge(hs);
    const std::string log = read("CORVALEN.LOG");
    if (log == kBlock + logoff + kOld) {
      with_logoff.insert(true);
    } else {
      ASSERT_EQ(log, kBlock + kOld) << "killed at stop " << stop;
      with_logoff.insert(false);
    }
    if (run == KillRun::kFinished) break;
  }
  EXPECT_EQ(with_logoff.size(), 2u);  // kills fell both before and after the logoff line
}
