// Whatever the file holds, the reader ends in a result: never a crash, a
// hang or a write out of bounds.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "config_fixture.h"

using namespace std::string_literals;

namespace {

// Runs the configuration reader over NUL bytes, Ctrl-Z, megabyte lines, a directory in the file's
// place and random text, then checks the result code and the settings or tables it filled. read()
// begins with a fresh host state, so no text inherits values from the one before.
TEST_F(ConfigTest, NulBytesEndTheirLineOnly) {
  ASSERT_EQ(read("PORT:2\0BAUD:300\nBAUD:2400\0\0\nINIT:AT\0Z\nSTART:C:\\\nUSER:JOHN SMITH SECRET 5\0 junk\n"s), 0)
      << console_.text();
  EXPECT_EQ(hs_.settings.com_port, 2);
  EXPECT_EQ(hs_.settings.baud_rate, 2400);
  EXPECT_EQ(hs_.settings.modem_init, "AT\r");
  EXPECT_EQ(hs_.tables.users[0].level, 5);
}

TEST_F(ConfigTest, DosTextFilesReadAsLines) {
  ASSERT_EQ(read("PORT:2\r\nBAUD:2400\r\nINIT:ATZ\r\nSTART:C:\\\r\nUSER:JOHN SMITH SECRET 5\r\n\x1AUSER:X Y Z 1\r\n"), 0)
      << console_.text();
  EXPECT_EQ(hs_.settings.modem_init, "ATZ\r");
  EXPECT_EQ(hs_.tables.user_count, 1);  // nothing after Ctrl-Z
}

TEST_F(ConfigTest, HugeLinesAreReadInPieces) {
  std::string huge(1 << 20, 'x');
  std::string repeated;
  while (repeated.size() < (1u << 20)) repeated += "IRQ:5";
  ASSERT_EQ(read(huge + "\n" + repeated + "\n" + valid_config()), 0) << console_.text();
  // The valid file has no IRQ line and the vector of COM1 is 12, so 13, which is IRQ 5 plus 8, can
  // only come from the repeated text.
  EXPECT_EQ(hs_.settings.irq_vector, 13);
}

TEST_F(ConfigTest, DirectoryNamedLikeTheFileIsNoFile) {
  make_host_dir("CORVALEN.CFG");
  console_.clear();
  // Called directly because read() would first try to write a file where the directory stands.
  EXPECT_EQ(config_read(hs_, 1), 1);
  EXPECT_EQ(message(), "Unable to find CORVALEN.CFG");
}

TEST_F(ConfigTest, RandomBytesEndInAResult) {
  // The fixed seed yields the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  const std::string keywords[] = {"USER:", "CALL:", "SEND:", "RECEIVE:", "ACCESS:", "EXTERNAL:", "PERSONAL:",
                                  "START:", "BAUD:", "EVENT:", "TIMEOUT:", "UPLOAD_DIR:", "INIT:"};
  for (int round = 0; round < 200; ++round) {
    std::string text = valid_config();
    int lines = static_cast<int>(rng() % 20);
    for (int i = 0; i < lines; ++i) {
      text += keywords[rng() % std::size(keywords)];
      int n = static_cast<int>(rng() % 90);
      for (int j = 0; j < n; ++j) text.push_back(static_cast<char>(rng() % 256));
      text.push_back('\n');
    }
    int result = read(text);
    ASSERT_TRUE(result == 0 || result == 1);
    if (result == 1) {
      EXPECT_FALSE(message().empty());
    }
    EXPECT_LE(hs_.tables.user_count, kMaxUsers);
    // access_count and last_transfer hold the index of the last entry, hence the limits less one;
    // user_count is a true count.
    EXPECT_LE(hs_.tables.access_count, kMaxAccessRules - 1);
    EXPECT_LE(hs_.tables.call_events[0].last_transfer, kMaxCallTransfers - 1);
    for (int i = 0; i < hs_.tables.user_count; ++i) {
      EXPECT_GE(hs_.tables.users[i].level, 0);
      EXPECT_LE(hs_.tables.users[i].level, 10);
    }
  }
}

}  // namespace
