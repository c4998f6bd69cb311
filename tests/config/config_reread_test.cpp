// The re-read after a warm boot: only the keywords read at both reads count,
// no final checks, no defaults.
#include <gtest/gtest.h>

#include <string>

#include "config_fixture.h"

namespace {

// The first read fills settings and lists, and the second offers other values for some of the same
// keywords, so each check afterwards shows whether a keyword was kept, replaced or reset.
TEST_F(ConfigTest, RereadKeepsStartUpSettingsAndReplacesTheLists) {
  ASSERT_EQ(read("DBUG\nPORT:1\nBAUD:2400\nINIT:ATZ\nSTART:C:\\\nBOOT:4\nEXTERNAL:Zmodem,DZ,UZ\n"
                 "ACCESS:C:\\A,1\nACCESS:DEFAULT,2\nUPLOAD_DIR:C:\\,3\nEVENT:0300\nLOG:Y\n"
                 "CALL:0300,ATDT1,JOHN,SMITH,SECRET,3\nSEND:,A.TXT,1\n"
                 "USER:JOHN SMITH A 1\nUSER:MARY JONES B 2\n"),
            0)
      << console_.text();
  EXPECT_EQ(hs_.settings.debug, 1);
  EXPECT_EQ(hs_.settings.ringback, 1);

  ASSERT_EQ(reread("PORT:3\nBAUD:9600\nBOOT:9\nRINGBACK:N\nEXTERNAL:Other,D,U\nUSER:ANN LEE C 3\nLOG:V\n"), 0)
      << console_.text();
  // DBUG is missing from the second text, and the flag falls back to 0 instead of keeping its 1.
  EXPECT_EQ(hs_.settings.debug, 0);
  EXPECT_EQ(hs_.settings.com_port, 1);
  EXPECT_EQ(hs_.settings.baud_rate, 2400);
  EXPECT_EQ(hs_.settings.boot_level, 4);
  EXPECT_EQ(hs_.settings.ringback, 1);
  // The count is emptied but the old entry stays in its slot, which also proves that the second
  // EXTERNAL line was not stored over it.
  EXPECT_EQ(hs_.tables.protocol_count, 0);
  EXPECT_EQ(hs_.tables.protocols[0].name, " Zmodem ");
  ASSERT_EQ(hs_.tables.user_count, 1);
  EXPECT_EQ(hs_.tables.users[0].first_name, "ANN");
  // MARY's old slot is wiped, not just put beyond the count.
  EXPECT_EQ(hs_.tables.users[1].level, -1);
  // An empty access list counts -1, whereas the user and protocol lists count 0.
  EXPECT_EQ(hs_.tables.access_count, -1);
  EXPECT_EQ(hs_.tables.access_rules[0].path, "");
  EXPECT_EQ(hs_.settings.default_access_level, 2);  // not reset
  EXPECT_EQ(hs_.settings.upload_dir, "C:\\");
  EXPECT_EQ(hs_.settings.upload_dir_set, 1);
  EXPECT_EQ(hs_.settings.event_mode, 0);
  EXPECT_EQ(hs_.settings.event_hour, -1);
  EXPECT_EQ(hs_.settings.log_mode, 2);
  EXPECT_EQ(hs_.tables.call_event_count, 0);
  EXPECT_EQ(hs_.tables.call_event_defined, 1);  // not reset
  EXPECT_EQ(hs_.tables.call_events[0].last_transfer, -1);
  EXPECT_EQ(fs_.current_dir(), "C:\\");
}

TEST_F(ConfigTest, RereadKeepsWhatCameBeforeAProblem) {
  ASSERT_EQ(read(valid_config()), 0);
  // The two blanks after BOB leave his last name empty. Reading stops there, so CAT DOG is not
  // taken either.
  EXPECT_EQ(reread("USER:ANN LEE A 1\nUSER:BOB  B 1\nUSER:CAT DOG C 1\n"), 1);
  EXPECT_EQ(message(), "Error in user account #2");
  EXPECT_EQ(console_.text(), "Config file error occurred\r\nError in user account #2\r\n");
  ASSERT_EQ(hs_.tables.user_count, 1);
  EXPECT_EQ(hs_.tables.users[0].first_name, "ANN");
  EXPECT_EQ(hs_.tables.users[1].first_name, "");
}

TEST_F(ConfigTest, RereadProblems) {
  ASSERT_EQ(read(valid_config()), 0);
  // There are no final checks; a bad exit time just gives no exit time.
  EXPECT_EQ(reread("EVENT:9999\nUSER:A B C 1\n"), 0);
  // A bad time gives -2, distinct from the -1 left when there is no EVENT line.
  EXPECT_EQ(hs_.settings.event_hour, -2);
  // Equal mail names are a final check of the start-up read only.
  EXPECT_EQ(reread("USER:JOHN SMITH A 1\nUSER:john smithers B 1\nUSER:ANN LEE C 1\n"), 0) << message();
  // JOHN SMITH and john smithers share their first eight letters, JOHNSMIT, when case is ignored.
  EXPECT_EQ(hs_.tables.user_count, 3);
  // A missing file does not show a stale message.
  std::filesystem::remove(root_ / "CORVALEN.CFG");
  console_.clear();
  // The tables are emptied before the file is looked for, so the three accounts above are gone
  // even though the read fails.
  tables_prepare(hs_, 0);
  EXPECT_EQ(config_read(hs_, 0), 1);
  EXPECT_EQ(message(), "Unable to find CORVALEN.CFG");
  EXPECT_EQ(hs_.tables.user_count, 0);
}

TEST_F(ConfigTest, RereadStopsWhenTheBootDirectoryIsGone) {
  ASSERT_EQ(read(valid_config()), 0);
  ASSERT_TRUE(hs_.boot_dir.assign("C:\\GONE"));
  EXPECT_EQ(reread(valid_config()), 1);
  EXPECT_EQ(message(), "Error accessing Start-up directory!");
  EXPECT_EQ(hs_.tables.user_count, 0);  // no line was read
  EXPECT_EQ(fs_.current_dir(), "C:\\");
}

TEST_F(ConfigTest, RereadRunsFromTheBootDirectory) {
  make_host_dir("ELSEWHER");
  ASSERT_EQ(read(valid_config()), 0);
  // Leaving the boot directory first shows that the re-read goes back there by itself to find its
  // file.
  ASSERT_TRUE(fs_.change_dir("C:\\ELSEWHER"));
  EXPECT_EQ(reread("USER:ANN LEE A 1\n"), 0) << console_.text();
  EXPECT_EQ(hs_.tables.user_count, 1);
  EXPECT_EQ(fs_.current_dir(), "C:\\");
}

TEST_F(ConfigTest, RereadTakesTheTimeoutFromNow) {
  clock_.hold_wall(WallTime{1980, 1, 1, 8, 0, 0, 0});
  ASSERT_EQ(read(valid_config("TIMEOUT:0100\n")), 0);
  EXPECT_EQ(hs_.settings.event_hour, 9);
  // The hour now counts from 08:30 and gives 09:30; counted from the first read it would give
  // 09:00 again.
  clock_.hold_wall(WallTime{1980, 1, 1, 8, 30, 0, 0});
  ASSERT_EQ(reread("TIMEOUT:0100\nUSER:A B C 1\n"), 0);
  EXPECT_EQ(hs_.settings.event_hour, 9);
  EXPECT_EQ(hs_.settings.event_minute, 30);
}

}  // namespace
