// Personal directories: M in and out, and what holds inside, in whole
// sessions through the command dispatch.

#include "services/personal_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/personal_dirs.h"
#include "sim/sim_session.h"
#include "state/host_state.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// The two levels lie on either side of the 5 that enable() asks for. John has exactly 5 and gets
// in, so the limit itself is enough.
const std::string kUsers = "USER:JOHN SMITH SECRET 5\nUSER:LOW LEVEL PW 2\n";

// A host whose accounts at level 5 or more have a personal directory below
// C:\HOME (made as start-up makes them).
struct Personal : testing::Test {
  explicit Personal(const std::string& extra = "CHDIR:0\n") : host(sim_config(kUsers, extra)) {}
  void enable() {
    std::filesystem::create_directories(host.root / "HOME");
    ASSERT_TRUE(host.hs.settings.personal_root.assign("C:\\HOME"));
    host.hs.settings.personal_level = 5;
    ASSERT_EQ(personal_dirs_prepare(host.hs), 0) << host.hs.abort_message.str();
  }
  SimSession host;
};

TEST_F(Personal, NotEnabledForAnyone) {
  host.caller().expect("Enter First Name").type("john smith secret\r").expect("Select : ").type("M\r")
      .expect("\r\n\a\t Personal Directories are not enabled.\r\n").expect("Press <ENTER>").type("\r")
      .expect("Select : ").type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_EQ(host.hs.session.in_personal_dir, 0);
}

TEST_F(Personal, BelowItsLevelTheCallerStaysWhereTheyWere) {
  enable();
  host.caller().expect("Enter First Name").type("low level pw\r").expect("Select : ").type("M\r")
      .expect("\r\n\a\t Insufficient security to access a Personal Directory.\r\n").type("\r")
      .expect("Select : ").type("L\r").expect("Directory for C:\\\r\n").type("\r")
      .expect("Select : ").type("G\r").expect("comment").type("N\r");
  // The listing after the refusal still names C:\, which shows that the failed M moved nobody.
  host.call();
  EXPECT_TRUE(host.caller().done());
}

TEST_F(Personal, InsideAndOutAgain) {
  enable();
  std::filesystem::create_directories(host.root / "FILES" / "SUB");
  host.write_file("FILES/SUB/PUBLIC.TXT", "public");
  host.write_file("HOME/JOHNSMIT/MINE.TXT", "mine");
  host.hs.settings.download_level = 11;  // nobody, outside a personal directory
  host.caller().expect("Enter First Name").type("john smith secret\r")
      .expect("Select : ").type("C FILES\\SUB\r").expect("Directory change successful").type("\r")
      .expect("Select : ").type("M\r").expect("\r\n\t You're now in your Personal Directory.\r\n").type("\r")
      .expect("Select : ").type("L\r").expect("  Directory of your Personal Directory : \r\nMINE.TXT")
      .type("\r")
      .expect("Select : ").type("C \\\r").expect("\r\n\a Use the [M]ove command to exit your Personal directory\r\n")
      .type("\r")
      .expect("Select : ").type("D MINE.TXT\r").expect("Enter a number : ").type("9\r")
      .expect("Select : ").type("M\r").expect("\r\n\t You've exited your Personal Directory.\r\n").type("\r")
      .expect("Select : ").type("L\r").expect("PUBLIC.TXT").type("\r")
      .expect("Select : ").type("D PUBLIC.TXT\r").expect("Sorry! Insufficient security to download a file.")
      .type("\r")
      .expect("Select : ").type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_THAT(host.received(), Not(HasSubstr("Sub-Directories : \r\nMINE")));
  EXPECT_EQ(host.hs.session.in_personal_dir, 0);
}

TEST_F(Personal, TheEndOfTheSessionTakesTheCallerOut) {
  enable();
  host.caller().expect("Enter First Name").type("john smith secret\r").expect("Select : ").type("M\r")
      .expect("Personal Directory.").type("\r").expect("Select : ").type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_EQ(host.hs.session.in_personal_dir, 0);
  EXPECT_EQ(host.files.current_dir(), "C:\\");
}

struct PersonalDirect : Personal {
  PersonalDirect() {
    host.answer();
    host.hs.session.current_user = 0;
    host.hs.session.expert_mode = 1;
  }
};

TEST_F(PersonalDirect, AMissingDirectoryLeavesTheCallerWhereTheyWere) {
  enable();
  std::filesystem::remove_all(host.root / "HOME" / "JOHNSMIT");
  std::filesystem::create_directories(host.root / "FILES");
  host.files.change_dir("C:\\FILES");
  std::size_t from = host.mark();
  EXPECT_EQ(enter_personal_dir(host.hs), 0);
  EXPECT_EQ(host.received_from(from), "\r\n\a\t Unable to move to your Personal Directory.\r\n");
  EXPECT_EQ(host.files.current_dir(), "C:\\FILES");
  EXPECT_EQ(host.files.current_drive(), 2);
}

TEST_F(PersonalDirect, ARootOnAnotherDriveAndBackToTheExactDirectory) {
  // S: is also the letter of a command: entering runs no further command.
  std::string s = host.root.string() + "-s";
  std::filesystem::create_directories(s + "/HOME/JOHNSMIT");
  ASSERT_TRUE(host.files.map_drive('S', s, nullptr));
  ASSERT_TRUE(host.hs.settings.personal_root.assign("S:\\HOME"));
  host.hs.settings.personal_level = 5;
  std::filesystem::create_directories(host.root / "FILES" / "DEEP");
  host.files.change_dir("C:\\FILES\\DEEP");
  ASSERT_TRUE(host.hs.response.assign("M"));

  EXPECT_EQ(enter_personal_dir(host.hs), 1);
  EXPECT_EQ(host.hs.response.view(), "M");
  EXPECT_EQ(host.files.current_dir(), "S:\\HOME\\JOHNSMIT");
  EXPECT_EQ(host.hs.session.before_personal_dir.view(), "C:\\FILES\\DEEP") << "the caller's own directory is kept";

  leave_personal_dir(host.hs);
  EXPECT_EQ(host.files.current_drive(), 2);
  EXPECT_EQ(host.files.current_dir(), "C:\\FILES\\DEEP");
  std::filesystem::remove_all(s);
}

}  // namespace
