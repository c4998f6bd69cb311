// The files T, D and U keep from callers below the operator level: the
// host's own files by name, and the mail files of the boot directory by
// where a name leads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "services/file_area.h"
#include "sim/sim_session.h"
#include "state/host_state.h"

namespace fs = std::filesystem;

namespace {

using testing::HasSubstr;
using testing::Not;

const std::string kUsers =
    "USER:SYSOP OPERATOR BOSS 10\nUSER:ALICE MEMBER WONDER 5\nUSER:GUEST CALLER VISITOR 0\n";
// A configuration that leaves the boot directory open: callers start in
// C:\FILES and may change to any directory.
const std::string kOpenBoot = "SYSOP:10\nCHDIR:0\nEXTERNAL:ZModem,ZMSEND,ZMRECV\n";

const char kAlicesMail[] = "FROM: SYSOP OPERATOR on Fri Aug 06 14:05:09 1993\r\n\r\n\r\nfor Alice only\r\n.\r\n";

TEST(OperatorFiles, ACallerInAnOpenBootDirectoryGetsNoMailFile) {
  SimSession host(sim_config(kUsers, kOpenBoot, "C:\\FILES"), {},
                  [](const fs::path& root) { fs::create_directories(root / "FILES"); });
  host.write_file("ALICEMEM.CV", kAlicesMail);
  const std::string refused_type = "\tSorry! Insufficient security to display this file.";
  const std::string refused_down = "\tSorry! Insufficient security to download this file.";
  const std::string refused_up = "\tSorry! Insufficient security to upload this file.";
  SimCaller& c = host.caller().expect("Enter First Name").type("guest caller visitor\r").expect("Select : ");
  c.type("C \\\r").expect("Directory change successful").expect("<ENTER>").type("\r").expect("Select : ");
  const std::pair<const char*, std::string> steps[] = {
      {"T ALICEMEM.CV\r", refused_type}, {"D alicemem.cv\r", refused_down}, {"U PUBLIC.CV\r", refused_up},
      {"U COMMENTS.CV\r", refused_up},   {"U SYSOPOPE.CV\r", refused_up},
  };
  for (const auto& [line, refusal] : steps) {
    c.type(line).expect(refusal).expect("<ENTER>").type("\r").expect("Select : ");
  }
  c.type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_FALSE(host.caller().failed());
  EXPECT_THAT(host.received(), Not(HasSubstr("for Alice only")));
  EXPECT_THAT(host.received(), Not(HasSubstr("Enter a number")));
  for (const char* absent : {"PUBLIC.CV", "COMMENTS.CV", "SYSOPOPE.CV"}) EXPECT_FALSE(fs::exists(host.root / absent));
  EXPECT_EQ(host.log_masked(),
            "\r\nGUEST CALLER on at 2400 on <TS>\r\n\tType (view) of ALICEMEM.CV attempted.\tDownload of alicemem.cv "
            "attempted.\tUpload of PUBLIC.CV attempted.\tUpload of COMMENTS.CV attempted.\tUpload of SYSOPOPE.CV "
            "attempted.\tOff normally on <TS>\r\n");

  // The operator still types it.
  host.caller().expect("Enter First Name").type("sysop operator boss\r").expect("Select : ")
      .type("C \\\r").expect("<ENTER>").type("\r").expect("Select : ").type("T ALICEMEM.CV\r")
      .expect("for Alice only").expect("<ENTER>").type("\r").expect("Select : ").type("G\r")
      .expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_FALSE(host.caller().failed());
}

TEST(OperatorFiles, EveryNameThatLeadsToAMailFileOfTheBootDirectory) {
  SimSession host(sim_config(kUsers, kOpenBoot), {}, [](const fs::path& root) {
    fs::create_directories(root / "FILES");
    fs::create_directory_symlink("..", root / "FILES" / "BOOT");
    fs::create_symlink("../ALICEMEM.CV", root / "FILES" / "LINK.CV");
    fs::create_symlink("../public.cv", root / "FILES" / "link to mail.cv");
  });
  host.write_file("ALICEMEM.CV", kAlicesMail);
  host.write_file("public.cv", kAlicesMail);
  host.write_file("FILES/PUBLIC.CV", "a caller's own file of that name\r\n");
  ASSERT_TRUE(host.files.map_drive('D', host.root.string(), nullptr));
  struct Case {
    const char* dir;
    const char* name;
    bool kept;
  };
  const Case cases[] = {
      {"C:\\", "PUBLIC.CV", true},
      {"C:\\", "Comments.Cv", true},      // absent
      {"C:\\", "alicemem.cv", true},
      {"C:\\", "GUESTCAL.CV", true},      // an account's, absent
      {"C:\\", "ALICEMEMB.CV", true},     // DOS cuts the base to 8
      {"C:\\", "COMMENTSX.CV", true},
      {"C:\\", "calls.logx", true},       // a host file's cut form too
      {"C:\\", "ALICE.CV", false},        // no account's mail name
      {"C:\\", "PUBLIC.TXT", false},
      {"C:\\", "ZMRECV.BAT", true},     // a protocol's batch file, absent
      {"C:\\", "zmsend.bat", true},
      {"C:\\FILES\\BOOT", "ZMRECV.BAT", true},
      {"C:\\FILES", "ZMRECV.BAT", false},  // not the one the host runs
      {"C:\\FILES", "PUBLIC.CV", false},  // another directory's file
      {"C:\\FILES", "COMMENTS.CV", false},
      {"C:\\FILES", "LINK.CV", true},
      {"C:\\FILES", "LINKTO~1.CV", true},  // a link's alias
      {"C:\\FILES", "corvalen.cfg", true},
      {"C:\\FILES\\BOOT", "PUBLIC.CV", true},
      {"C:\\FILES\\BOOT", "COMMENTS.CV", true},
      {"D:\\", "ALICEMEM.CV", true},
      {"D:\\", "COMMENTS.CV", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " " + c.name);
    ASSERT_TRUE(host.files.select_drive(c.dir[0] - 'A'));
    ASSERT_TRUE(host.files.change_dir(c.dir));
    EXPECT_EQ(is_operator_file(host.hs, c.name), c.kept);
  }
}

}  // namespace
