#include "log/log.h"

#include <gtest/gtest.h>

#include "log/merge.h"
#include "log/paths.h"
#include "log_fixture.h"

namespace {

// Must match the wall time that the LogHost constructor holds; kStamp2 matches the 12:30:59 that
// tests set themselves.
constexpr const char* kStamp1 = "Tue Mar 08 12:00:07 1994";
constexpr const char* kStamp2 = "Tue Mar 08 12:30:59 1994";

class LogTest : public ::testing::Test, public LogHost {};

}  // namespace

TEST(BootDirPath, AddsTheBackslashOnlyWhenMissing) {
  struct Case {
    const char* boot;
    const char* path;
  };
  const Case cases[] = {
      {"C:\\", "C:\\CORVALEN.TMP"},
      {"C:\\BBS", "C:\\BBS\\CORVALEN.TMP"},
      {"D:\\HOST\\LINE1\\", "D:\\HOST\\LINE1\\CORVALEN.TMP"},
  };
  // A bare HostState is enough, since the path is built from boot_dir as text: "C:\BBS" gains a
  // backslash, "C:\" must not get a second one.
  for (const Case& c : cases) {
    HostState hs;
    ASSERT_TRUE(hs.boot_dir.assign(c.boot));
    PathBuffer out;
    boot_dir_path(hs, "CORVALEN.TMP", &out);
    EXPECT_EQ(out, c.path);
  }
}

TEST_F(LogTest, FirstCallBecomesTheLogWithEveryLineInItsDosForm) {
  BoundedText<15> first("john");
  BoundedText<30> last("Smith");
  hs.session.connect_baud = 2400;
  log_logon(hs, first, last);
  EXPECT_EQ(first, "JOHN");
  EXPECT_EQ(last, "SMITH");
  EXPECT_EQ(log_write(hs, log_entry(LogEntry::kDownloadSuccessful, {"GAME.ZIP"})), 0);
  clock.hold_wall(WallTime{1994, 3, 8, 12, 30, 59, 2});
  log_logoff(hs, kLogoffNormal);

  EXPECT_EQ(read("CORVALEN.LOG"), std::string("\r\nJOHN SMITH on at 2400 on ") + kStamp1 +
                                      "\r\n\tDownload of GAME.ZIP successful\r\n\tOff normally on " + kStamp2 +
                                      "\r\n");
  EXPECT_FALSE(exists("CORVALEN.TMP"));
  EXPECT_EQ(hs.log.log_file, nullptr);
  EXPECT_EQ(log_write(hs, "\tlate\n"), 0);  // no block open: nothing written
  EXPECT_EQ(read("CORVALEN.LOG").find("late"), std::string::npos);
}

TEST_F(LogTest, TwoCallsLeaveTheSecondBlockFirst) {
  BoundedText<15> first("ann");
  BoundedText<30> last("lee");
  hs.session.local_mode = 1;
  log_logon(hs, first, last);
  log_logoff(hs, kLogoffAsleep);
  const std::string block1 = std::string("\r\nANN LEE on locally on ") + kStamp1 + "\r\n\tFell asleep on " + kStamp1 + "\r\n";
  ASSERT_EQ(read("CORVALEN.LOG"), block1);

  clock.hold_wall(WallTime{1994, 3, 8, 12, 30, 59, 2});
  log_event_start(hs, 0);
  log_write(hs, log_entry(LogEntry::kConnectFailure));
  log_logoff(hs, kLogoffEventConcluded);
  const std::string block2 = std::string("\r\nExecuting Call Event #1 on ") + kStamp2 +
                             "\r\n\tConnect failure!\r\n\tEvent concluded on " + kStamp2 + "\r\n";
  EXPECT_EQ(read("CORVALEN.LOG"), block2 + block1);
}

TEST_F(LogTest, FailedLogonEndsTheBlockWithoutALogoffLine) {
  BoundedText<15> first("x");
  BoundedText<30> last("y");
  hs.session.connect_baud = 14400;
  log_logon(hs, first, last);
  log_write(hs, log_entry(LogEntry::kPasswordFailure));
  log_logoff(hs, kLogoffNoEntry);
  EXPECT_EQ(read("CORVALEN.LOG"), std::string("\r\nX Y on at 14400 on ") + kStamp1 + "\r\n\tPassword failure!\r\n");
}

TEST_F(LogTest, AttemptedEntryAndTheNextShareALine) {
  BoundedText<15> first("a");
  BoundedText<30> last("b");
  hs.session.local_mode = 1;
  log_logon(hs, first, last);
  log_write(hs, log_entry(LogEntry::kDownloadAttempted, {"CORVALEN.CFG"}));
  log_logoff(hs, kLogoffNormal);
  EXPECT_EQ(read("CORVALEN.LOG"), std::string("\r\nA B on locally on ") + kStamp1 +
                                      "\r\n\tDownload of CORVALEN.CFG attempted.\tOff normally on " + kStamp1 +
                                      "\r\n");
}

TEST_F(LogTest, EveryEntryIsOnDiskBeforeTheCallEnds) {
  BoundedText<15> first("a");
  BoundedText<30> last("b");
  hs.session.local_mode = 1;
  log_logon(hs, first, last);
  const std::string logon = std::string("\r\nA B on locally on ") + kStamp1 + "\r\n";
  EXPECT_EQ(read("CORVALEN.TMP"), logon);
  log_write(hs, log_entry(LogEntry::kTypeAttempted, {"CORVALEN.LOG"}));
  EXPECT_EQ(read("CORVALEN.TMP"), logon + "\tType (view) of CORVALEN.LOG attempted.");
  EXPECT_FALSE(exists("CORVALEN.LOG"));
}

TEST_F(LogTest, OpeningABlockFirstMergesALeftoverOne) {
  write("CORVALEN.LOG", "\r\nOLD BLOCK\r\n");
  write("CORVALEN.TMP", "\r\nCRASHED CALL\r\n\tUpload of A.TXT successful\r\n");
  BoundedText<15> first("new");
  BoundedText<30> last("caller");
  hs.session.local_mode = 1;
  log_logon(hs, first, last);
  const std::string logon = std::string("\r\nNEW CALLER on locally on ") + kStamp1 + "\r\n";
  EXPECT_EQ(read("CORVALEN.TMP"), logon);
  EXPECT_EQ(read("CORVALEN.LOG"), "\r\nCRASHED CALL\r\n\tUpload of A.TXT successful\r\n\r\nOLD BLOCK\r\n");

  // A block still open when the next one begins is closed and merged as it is.
  log_event_start(hs, 0);
  EXPECT_EQ(read("CORVALEN.LOG"),
            logon + "\r\nCRASHED CALL\r\n\tUpload of A.TXT successful\r\n\r\nOLD BLOCK\r\n");
  EXPECT_EQ(read("CORVALEN.TMP"), std::string("\r\nExecuting Call Event #1 on ") + kStamp1 + "\r\n");
}

TEST_F(LogTest, NoBlockIsLoggedWhenTheTemporaryLogCannotBeOpened) {
  std::filesystem::create_directory(host_file("CORVALEN.TMP"));
  BoundedText<15> first("ann");
  BoundedText<30> last("lee");
  log_logon(hs, first, last);
  EXPECT_EQ(hs.log.log_file, nullptr);
  EXPECT_EQ(first, "ann");  // names are converted only in a logged block
  EXPECT_EQ(log_write(hs, "\tx\n"), 0);
  log_logoff(hs, kLogoffNormal);
  EXPECT_FALSE(exists("CORVALEN.LOG"));
}

TEST_F(LogTest, AfterAMergeTheStartUpDirectoryIsCurrent) {
  std::filesystem::create_directory(host_file("FILES"));
  ASSERT_TRUE(hs.settings.startup_dir.assign("C:\\FILES"));
  ASSERT_TRUE(fs.change_dir("C:\\"));
  BoundedText<15> first("a");
  BoundedText<30> last("b");
  log_logon(hs, first, last);
  log_logoff(hs, kLogoffAbnormal);
  EXPECT_EQ(fs.current_drive(), 2);
  EXPECT_EQ(fs.current_dir(), "C:\\FILES");
  EXPECT_NE(read("CORVALEN.LOG").find("\tOff abnormally on "), std::string::npos);
}
