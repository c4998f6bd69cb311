#include "log/merge.h"

#include <gtest/gtest.h>

#include "log/log.h"
#include "log_fixture.h"

namespace {

const std::string kBlock = "\r\nANN LEE on at 9600 on Tue Mar 08 12:00:07 1994\r\n\tOff normally on Tue Mar 08 12:09:00 1994\r\n";

class LogMerge : public ::testing::Test, public LogHost {
 protected:
  void expect_only_the_log() {
    EXPECT_FALSE(exists("CORVALEN.TMP"));
    EXPECT_FALSE(exists(kScratchNew));
    EXPECT_FALSE(exists(kScratchDone));
    EXPECT_FALSE(exists(kScratchNext));
  }
  void remove_all() {
    for (const char* name : {"CORVALEN.LOG", "CORVALEN.TMP", kScratchNew, kScratchDone, kScratchNext}) {
      std::filesystem::remove(host_file(name));
    }
  }
};

}  // namespace

TEST_F(LogMerge, OldLogIsCopiedExactlyBehindTheBlock) {
  // Short logs, long lines, and logs that end at, just before and just
  // after the end of a 64 KiB piece of the copy.
  const std::string cases[] = {
      old_log_lines(0),
      old_log_lines(20),
      old_log_lines(40),
      old_log_lines(1),
      old_log_lines(41),
      std::string(79, 'a') + "\r\n" + std::string(80, 'b') + "\r\n" + std::string(158, 'c') + "\r\n",
      "last line without its line end",
      std::string(64 * 1024, 'x'),
      std::string(64 * 1024 - 1, 'x') + "\n",
      std::string(64 * 1024 + 1, 'x'),
      std::string(3 * 64 * 1024 + 77, 'x'),
  };
  for (const std::string& old : cases) {
    write("CORVALEN.LOG", old);
    write("CORVALEN.TMP", kBlock);
    log_merge(hs);
    EXPECT_EQ(read("CORVALEN.LOG"), kBlock + old) << old.size() << " bytes of old log";
    expect_only_the_log();
  }
}

TEST_F(LogMerge, WithoutALogTheBlockBecomesTheLog) {
  write("CORVALEN.TMP", kBlock + std::string(200, 'z') + "\r\n");
  log_merge(hs);
  EXPECT_EQ(read("CORVALEN.LOG"), kBlock + std::string(200, 'z') + "\r\n");
  expect_only_the_log();
}

TEST_F(LogMerge, StartUpMergesALeftoverTemporaryLogWhateverTheSetting) {
  hs.settings.log_mode = 0;
  write("CORVALEN.LOG", "\r\nOLDER\r\n");
  write("CORVALEN.TMP", kBlock);
  log_startup_merge(hs);
  EXPECT_EQ(read("CORVALEN.LOG"), kBlock + "\r\nOLDER\r\n");
  expect_only_the_log();

  log_startup_merge(hs);  // nothing left over: the log stays as it is
  EXPECT_EQ(read("CORVALEN.LOG"), kBlock + "\r\nOLDER\r\n");
}

// What a crash leaves at each step of a merge, and the log the next merge
// makes of it.
TEST_F(LogMerge, FinishesWhatACrashLeft) {
  const std::string old = "\r\nOLDER\r\n";
  const std::string merged = kBlock + old;
  struct Case {
    const char* step;
    std::string log, tmp, fresh, done;  // "" = file absent
    std::string result;
  };
  const Case cases[] = {
      {"merged text half written", old, kBlock, merged.substr(0, 20), "", merged},
      {"merged text complete, not yet marked", old, kBlock, merged, "", merged},
      {"temporary log marked, log not replaced", old, "", merged, kBlock, merged},
      {"log replaced, marker not removed", merged, "", "", kBlock, merged},
      {"first block ever, marked, not yet the log", "", "", kBlock, kBlock, kBlock},
      {"log deleted by hand after a crash", "", "", "", kBlock, kBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    remove_all();
    if (!c.log.empty()) write("CORVALEN.LOG", c.log);
    if (!c.tmp.empty()) write("CORVALEN.TMP", c.tmp);
    if (!c.fresh.empty()) write(kScratchNew, c.fresh);
    if (!c.done.empty()) write(kScratchDone, c.done);
    ASSERT_TRUE(log_leftover(hs));
    log_startup_merge(hs);
    EXPECT_EQ(read("CORVALEN.LOG"), c.result);
    expect_only_the_log();
  }
}

// The same for a merge whose merged text has a second name, CORVALEN.NXT:
// that name, not the text, tells where the merged text got to.
TEST_F(LogMerge, FinishesWhatACrashLeftOfAMergeWithASecondName) {
  const std::string old = "\r\nOLDER\r\n";
  const std::string merged = kBlock + old;
  const std::string later = "\r\nLATER CALL on at 2400 on Tue Mar 08 13:00:00 1994\r\n";
  struct Case {
    const char* step;
    std::string log, tmp;                  // "" = absent, "=" = a name of the merged text
    std::string fresh;                     // CORVALEN.NEW: "" absent, "=" a name of it
    std::string result;
  };
  const Case cases[] = {
      {"merged text half written", old, kBlock, "=", merged},
      {"merged text in the temporary log's place", old, "=", "", merged},
      {"the same, CORVALEN.NEW not yet gone", old, "=", "=", merged},
      {"log replaced, second name not removed", "=", "", "", merged},
      {"log replaced, the temporary log still a name of it", "=", "=", "", merged},
      {"log replaced, a later call's block waiting", "=", later, "", later + merged},
      {"first block ever, in the temporary log's place", "", "=", "", kBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    remove_all();
    const bool first_ever = c.log.empty();
    // The merged text as the case has it: complete unless half written.
    const std::string text = first_ever ? kBlock : (c.tmp == kBlock ? merged.substr(0, 30) : merged);
    write(kScratchNext, text);
    for (const auto& [name, what] : {std::pair{"CORVALEN.LOG", c.log}, {"CORVALEN.TMP", c.tmp}, {kScratchNew, c.fresh}}) {
      if (what == "=") {
        link(kScratchNext, name);
      } else if (!what.empty()) {
        write(name, what);
      }
    }
    ASSERT_TRUE(log_leftover(hs));
    log_startup_merge(hs);
    EXPECT_EQ(read("CORVALEN.LOG"), c.result);
    expect_only_the_log();
  }

  // A second name that names neither file is a merge that never took the
  // temporary log's place, even when its text is whole.
  remove_all();
  write("CORVALEN.LOG", old);
  write("CORVALEN.TMP", kBlock);
  write(kScratchNext, merged);
  log_startup_merge(hs);
  EXPECT_EQ(read("CORVALEN.LOG"), merged);
  expect_only_the_log();
}

TEST_F(LogMerge, MergedTextTheLogCannotTakeYetGetsNoEntries) {
  // A crash left the merged text in the temporary log's place, and then
  // the log was made read-only: the next call is not logged into it.
  const std::string old = "\r\nOLDER\r\n";
  write(kScratchNext, kBlock + old);
  link(kScratchNext, "CORVALEN.TMP");
  write("CORVALEN.LOG", old);
  std::filesystem::permissions(host_file("CORVALEN.LOG"), std::filesystem::perms::owner_read);
  EXPECT_EQ(log_open(hs), nullptr);
  EXPECT_EQ(read("CORVALEN.TMP"), kBlock + old);

  std::filesystem::permissions(host_file("CORVALEN.LOG"), std::filesystem::perms::owner_all);
  ASSERT_NE(log_open(hs), nullptr);
  hs.log.log_file.reset();
  EXPECT_EQ(read("CORVALEN.LOG"), kBlock + old);
  EXPECT_FALSE(exists(kScratchNext));
}

TEST_F(LogMerge, AReadOnlyTemporaryLogIsMergedAllTheSame) {
  write("CORVALEN.LOG", "\r\nOLDER\r\n");
  write("CORVALEN.TMP", kBlock);
  std::filesystem::permissions(host_file("CORVALEN.TMP"), std::filesystem::perms::owner_read);
  log_merge(hs);
  EXPECT_EQ(read("CORVALEN.LOG"), kBlock + "\r\nOLDER\r\n");
  expect_only_the_log();
}

TEST_F(LogMerge, TheSameBlockTwiceInARowIsKeptTwice) {
  // Two calls can log identical text (two failed logons in one second); the
  // merge tells a finished merge by its marker, never by the text.
  write("CORVALEN.LOG", kBlock);
  write("CORVALEN.TMP", kBlock);
  log_startup_merge(hs);
  EXPECT_EQ(read("CORVALEN.LOG"), kBlock + kBlock);
}

TEST_F(LogMerge, ALogThatCannotBeReplacedKeepsTheBlockForTheNextMerge) {
  // A directory in the log's place cannot be read or replaced.
  std::filesystem::create_directory(host_file("CORVALEN.LOG"));
  write("CORVALEN.TMP", kBlock);
  log_merge(hs);
  EXPECT_TRUE(std::filesystem::is_directory(host_file("CORVALEN.LOG")));
  EXPECT_TRUE(exists("CORVALEN.TMP") || exists(kScratchDone));
  std::filesystem::remove(host_file("CORVALEN.LOG"));
  log_merge(hs);
  EXPECT_EQ(read("CORVALEN.LOG"), kBlock);
  expect_only_the_log();
}

TEST_F(LogMerge, CtrlZInsideABlockDoesNotCutOffTheOlderBlocks) {
  // A caller can type Ctrl-Z into a name; a DOS-written log may end in one.
  const std::string block = "\r\nA\x1A" "B C on at 2400 on Tue Mar 08 12:00:07 1994\r\n";
  const std::string old = "\r\nOLDER\r\n\tlone\rCR and CR CR LF\r\r\n";
  write("CORVALEN.LOG", old + "\x1A");
  write("CORVALEN.TMP", block);
  log_merge(hs);
  EXPECT_EQ(read("CORVALEN.LOG"), block + old);

  // The end mark as the last byte of a full piece of the copy, or the
  // first of the next one.
  for (const std::size_t before : {std::size_t{64 * 1024 - 2}, std::size_t{64 * 1024 - 1}, std::size_t{64 * 1024}}) {
    const std::string long_old = std::string(before, 'y') + "\x1A" + "\x1A";
    write("CORVALEN.LOG", long_old);
    write("CORVALEN.TMP", block);
    log_merge(hs);
    EXPECT_EQ(read("CORVALEN.LOG"), block + long_old.substr(0, long_old.size() - 1)) << before;
  }
}

TEST_F(LogMerge, ScratchNamesACallerUploadedAreOnlyFiles) {
  // Files of the merge's scratch names in the boot directory, as an upload
  // makes them, are no interrupted merge: the log keeps every block.
  const std::string old = "\r\nOLDER\r\n";
  const std::string forged = "\r\nFORGED BLOCK\r\n";
  write("CORVALEN.LOG", old);
  write("CORVALEN.NEW", forged);
  write("CORVALEN.MRG", forged);
  write("CORVALEN.TMP", kBlock);
  log_startup_merge(hs);
  EXPECT_EQ(read("CORVALEN.LOG"), kBlock + old);
  EXPECT_EQ(read("CORVALEN.NEW"), forged);
  EXPECT_FALSE(exists(kScratchNew));
  EXPECT_FALSE(exists(kScratchDone));
  EXPECT_FALSE(exists(kScratchNext));
}
