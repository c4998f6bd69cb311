/*
 * Fills records in the host's tables with recognisable values, calls tables_prepare and checks
 * what was reset. A second argument of 0 keeps the protocols, while 1 clears them too.
 */
#include "core/tables.h"

#include <gtest/gtest.h>

#include "state/host_state.h"

TEST(TablesPrepare, ClearsEveryRecordAndTheProtocolsOnlyAtStartUp) {
  HostState hs;
  // Records beyond the first are used, so a reset that touched only index 0 would be noticed.
  ASSERT_TRUE(hs.tables.access_rules[3].path.assign("C:\\X"));
  hs.tables.access_rules[3].level = 4;
  ASSERT_TRUE(hs.tables.users[9].first_name.assign("JOHN"));
  ASSERT_TRUE(hs.tables.users[9].mail_name.assign("JOHNSMIT"));
  hs.tables.users[9].level = 5;
  ASSERT_TRUE(hs.tables.protocols[2].name.assign(" Z "));
  // The reference stays valid across tables_prepare because the records are reset in place.
  CallEvent& e = hs.tables.call_events[0];
  e.hour = 3;
  e.minute = 4;
  e.last_transfer = 2;
  ASSERT_TRUE(e.phone.assign("ATDT1"));
  ASSERT_TRUE(e.password.assign("PW"));
  e.redials = 7;
  e.transfers[4].direction = 1;
  e.transfers[4].protocol = 2;
  e.transfers[4].overwrite = 1;
  ASSERT_TRUE(e.transfers[4].file_name.assign("X"));

  EXPECT_EQ(tables_prepare(hs, 0), 0);
  EXPECT_EQ(hs.tables.access_rules[3].path, "");
  EXPECT_EQ(hs.tables.access_rules[3].level, -1);
  EXPECT_EQ(hs.tables.users[9].first_name, "");
  EXPECT_EQ(hs.tables.users[9].mail_name, "");
  EXPECT_EQ(hs.tables.users[9].level, -1);
  EXPECT_EQ(hs.tables.protocols[2].name, " Z ");  // "EXTERNAL:" is read at start-up only
  EXPECT_EQ(e.hour, -1);
  EXPECT_EQ(e.minute, -1);
  EXPECT_EQ(e.last_transfer, -1);
  EXPECT_EQ(e.phone, "");
  EXPECT_EQ(e.password, "");
  // Redials is a count and returns to 0, whereas the other numbers checked here return to -1.
  EXPECT_EQ(e.redials, 0);
  EXPECT_EQ(e.transfers[4].direction, -1);
  EXPECT_EQ(e.transfers[4].protocol, -1);
  EXPECT_EQ(e.transfers[4].overwrite, -1);
  EXPECT_EQ(e.transfers[4].file_name, "");

  EXPECT_EQ(tables_prepare(hs, 1), 0);
  EXPECT_EQ(hs.tables.protocols[2].name, "");
}
