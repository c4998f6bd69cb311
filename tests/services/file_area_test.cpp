// The access rule and the file area's helpers, on a simulated host whose C:
// is a temporary directory (and D: another one where a test maps it).

#include "services/file_area.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/dos_text.h"
#include "sim/sim_session.h"
#include "state/host_state.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// The level is the last word of the account line: user_at(5) gives "USER:JOHN SMITH SECRET 5".
std::string user_at(int level) { return "USER:JOHN SMITH SECRET " + std::to_string(level) + "\n"; }

// A host with the caller online at the given level, standing in `from`.
struct Area {
  // CHDIR:0 opens the command to every level and SYSOP:10 makes level 10 the operator, so the
  // ACCESS lines in `extra` decide the rest. The starting directory is entered last because the
  // directories have to exist first.
  Area(int level, const std::string& extra, const std::string& from = "C:\\")
      : host(sim_config(user_at(level), "CHDIR:0\nSYSOP:10\n" + extra)) {
    for (const char* d : {"FILES/NEW", "FILES/OLD", "HOME/JOHNSMIT", "PUB", "OTHER"}) {
      std::filesystem::create_directories(host.root / d);
    }
    // D: lies beside the host's root and not below it, so nothing on D: can also be reached
    // through C:. The name is built from the root, which keeps the two together.
    d_root = host.root.string() + "-d";
    std::filesystem::create_directories(std::filesystem::path(d_root) / "SUB");
    std::filesystem::create_directories(std::filesystem::path(d_root) / "X");
    host.files.map_drive('D', d_root, nullptr);
    host.answer();
    // No logon runs here, so the caller is made the first account by hand.
    host.hs.session.current_user = 0;
    host.hs.session.expert_mode = 1;
    stand_in(from);
  }
  // The host's root does not contain D:'s directory, so it is removed separately. The error_code
  // form reports a failure without throwing, which a destructor must not do.
  ~Area() {
    std::error_code ec;
    std::filesystem::remove_all(d_root, ec);
  }
  // Uses the file system directly, so no access rule is asked. A case can therefore start where
  // its caller could not go: level 5 stands in C:\FILES\NEW although the default of 10 would
  // refuse it.
  void stand_in(const std::string& dir) {
    dos::Fs& fs = host.files;
    // Drives are numbered from A as 0, so C is 2 and D is 3.
    int drive = dir[0] - 'A';
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(fs.select_drive(drive));
    ASSERT_TRUE(fs.change_dir(dir));
  }
  // Returns what the caller was told and hands the result code back through the pointer, so a test
  // can check both from one call.
  std::string cd(const std::string& path, std::int16_t* result) {
    std::size_t from = host.mark();
    *result = change_to_path(host.hs, path);
    return host.received_from(from);
  }
  SimSession host;
  std::string d_root;
};

// A refused directory and a missing one named without a drive get this same text, so the answer
// does not tell the caller which it was.
const char kShared[] = "\r\n\r\n\a\tInsufficient security or path not found\r\n\r\n";

struct AccessCase {
  const char* what;
  int level;
  const char* config;
  const char* from;
  const char* path;
  const char* lands;    // the caller's directory afterwards; nullptr: refused
  const char* message;  // the refusal (or "" for success)
};

// A rule covers the directory it names and not what lies below it. With FILES at 5 and DEFAULT at
// 10, level 5 enters C:\FILES because 5 meets its rule, but C:\FILES\NEW has no rule of its own,
// falls to 10 and is refused. Without a DEFAULT line the same sub-directory is open even to level
// 0. Drive rules differ: ACCESS:D:,8 also refuses D:\X.
TEST(AccessRule, Table) {
  const char* rule_and_default = "ACCESS:C:\\FILES,5\nACCESS:DEFAULT,10\n";
  const char* rule_only = "ACCESS:C:\\FILES,5\n";
  const AccessCase cases[] = {
      {"a rule opens its directory at its level", 5, rule_and_default, "C:\\", "FILES", "C:\\FILES", ""},
      {"its sub-directory falls to the default", 5, rule_and_default, "C:\\", "FILES\\NEW", nullptr, kShared},
      {"the default opens everything at its level", 10, rule_and_default, "C:\\", "C:\\FILES\\NEW",
       "C:\\FILES\\NEW", ""},
      {"without a default a sub-directory is open to all", 0, rule_only, "C:\\", "\\FILES\\NEW", "C:\\FILES\\NEW",
       ""},
      {"and the named directory stays closed below its level", 4, rule_only, "C:\\", "FILES", nullptr, kShared},
      {"rules compare without case", 4, "ACCESS:c:\\files,5\n", "C:\\", "files", nullptr, kShared},
      {"the start-up directory is open to level 0", 0, "ACCESS:C:\\,9\nACCESS:DEFAULT,10\n", "C:\\PUB", "..",
       "C:\\", ""},
      {".. is judged as the directory it reaches", 5, rule_and_default, "C:\\FILES\\NEW", "..", "C:\\FILES", ""},
      {"a drive rule refuses the bare drive", 5, "ACCESS:D:,8\n", "C:\\", "D:", nullptr, kShared},
      {"and every path on it", 5, "ACCESS:D:,8\n", "C:\\", "D:\\X", nullptr, kShared},
      {"a drive rule lets its level in", 8, "ACCESS:D:,8\n", "C:\\", "d:\\x", "D:\\X", ""},
      {"D:SUB is below D's current directory", 0, "", "C:\\", "D:SUB", "D:\\SUB", ""},
      {"no such drive", 10, "", "C:\\FILES", "Q:\\X", nullptr, "\r\n\r\n\a\t\t\t\tUnable to access drive!\r\n\r\n"},
      {"not a drive letter", 10, "", "C:\\", "1:X", nullptr,
       "\r\n\r\n\a\t\t\tInvalid Drive specification!\r\n\r\n"},
      {"no such path on a named drive", 10, "", "C:\\", "C:\\NOPE", nullptr,
       "\r\n\r\n\a\t\t\tUnable to access path!\r\n\r\n"},
      {"no such path without a drive looks like a refusal", 10, "", "C:\\", "NOPE", nullptr, kShared},
      {"the personal tree is the operator's", 9, "", "C:\\", "HOME\\JOHNSMIT", nullptr, kShared},
      {"whatever the rules say", 10, "ACCESS:C:\\HOME\\JOHNSMIT,11\n", "C:\\", "HOME\\JOHNSMIT",
       "C:\\HOME\\JOHNSMIT", ""},
      {"no rule opens it below the operator", 9, "ACCESS:C:\\HOME\\JOHNSMIT,0\n", "C:\\", "HOME\\JOHNSMIT",
       nullptr, kShared},
  };
  for (const AccessCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new host for each case, so a directory change or a rule cannot carry over to the next.
    Area a(c.level, c.config, c.from);
    // Cases under HOME have the personal tree there.
    if (std::string_view(c.path).find("HOME") != std::string_view::npos) {
      ASSERT_TRUE(a.host.hs.settings.personal_root.assign("C:\\HOME"));
    }
    // Directory and drive are noted before the attempt, since a refusal has to leave both as they
    // were.
    const std::string before = a.host.files.current_dir();
    const int drive_before = a.host.files.current_drive();
    std::int16_t r = 0;
    const std::string said = a.cd(c.path, &r);
    EXPECT_EQ(said, c.message);
    if (c.lands != nullptr) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(a.host.files.current_dir(), c.lands);
      // Landing on D:\X has to make D the current drive too: 'D' - 'A' is 3.
      EXPECT_EQ(a.host.files.current_drive(), c.lands[0] - 'A');
    } else {
      EXPECT_EQ(r, -1);
      EXPECT_EQ(a.host.files.current_dir(), before);
      EXPECT_EQ(a.host.files.current_drive(), drive_before);
    }
  }
}

// Level 5 is below the 8 that D:\X asks for. Each drive keeps its own current directory, so
// besides the current drive staying C (2), D's own directory (drive 3) must still be its root
// after the refusal.
TEST(AccessRule, ARefusalOnAnotherDriveLeavesThatDriveAsItWas) {
  Area a(5, "ACCESS:D:\\X,8\n");
  std::int16_t r = 0;
  a.cd("D:X", &r);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(a.host.files.current_dir(3), "D:\\");
  EXPECT_EQ(a.host.files.current_drive(), 2);
}

// D: stands in X, so D:SUB means D:\X\SUB. D:\SUB exists as well, so a path wrongly taken from the
// root would succeed and be caught by the directory it lands in.
TEST(AccessRule, ADrivePathIsRelativeToThatDrivesOwnCurrentDirectory) {
  Area a(0, "");
  std::filesystem::create_directories(std::filesystem::path(a.d_root) / "X" / "SUB");
  ASSERT_TRUE(a.host.files.change_dir("D:\\X"));
  std::int16_t r = 0;
  a.cd("D:SUB", &r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(a.host.files.current_dir(), "D:\\X\\SUB");
  EXPECT_EQ(a.host.files.current_drive(), 3);
}

// At level 5 the first D rule (3) lets the caller in, where the second (9) or the default (9)
// would refuse. E has no rule and is open for the same reason. At level 2 a rule of 3 gives -1.
TEST(AccessRule, DriveRulesTakeTheFirstForTheLetterAndIgnoreTheDefault) {
  Area a(5, "ACCESS:DEFAULT,9\nACCESS:d:,3\nACCESS:D:,9\n");
  EXPECT_EQ(check_drive_access(a.host.hs, 'D'), 1);
  EXPECT_EQ(check_drive_access(a.host.hs, 'E'), 1);
  Area none(0, "");
  EXPECT_EQ(check_drive_access(none.host.hs, 'D'), 1);
  Area closed(2, "ACCESS:D:,3\n");
  EXPECT_EQ(check_drive_access(closed.host.hs, 'D'), -1);
}

struct NameCase {
  const char* name;
  bool illegal;
};

// Shell characters, blanks and ".." pass; separators, a colon, redirection signs, an empty name
// and more than eight characters before the dot do not. ABCDEFGH.TXT is the longest stem accepted
// and ABCDEFGHI.TXT is one too long.
TEST(IllegalName, Table) {
  const NameCase cases[] = {
      {"README.TXT", false}, {"A", false},          {"ABCDEFGH.TXT", false}, {"X;Y&Z$(A)`", false},
      {"WITH BLANK", false}, {"..", false},         {"", true},              {"ABCDEFGHI.TXT", true},
      {"..\\X.TXT", true},   {"C:X.TXT", true},     {"/X.TXT", true},        {"A<B", true},
      {"A>B", true},         {"A|B", true},         {"SUB/X", true},
  };
  Area a(5, "");
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t from = a.host.mark();
    // is_illegal_name tells the caller itself, so the output is checked along with the result, and
    // a legal name must print nothing.
    EXPECT_EQ(is_illegal_name(a.host.hs, c.name), c.illegal ? 1 : 0);
    EXPECT_EQ(a.host.received_from(from),
              c.illegal ? "\r\n\a\tIllegal path/filename!\r\n\r\n" : "");
  }
}

TEST(FileAreaHelpers, CommandArgumentTakesEverythingAfterTheSeparatorAndClearsTheLine) {
  BoundedText<255> line("D  MY FILE.TXT");
  BoundedText<12> name;
  // Two characters are skipped, the D and one blank. The second blank stays, and " MY FILE.TXT"
  // then fills the limit of 12 exactly.
  command_argument(line, name, 2, 12);
  EXPECT_EQ(name.view(), " MY FILE.TXT");
  EXPECT_TRUE(line.empty());

  ASSERT_TRUE(line.assign("T A-VERY-LONG-NAME.TEXT"));
  BoundedText<40> longer;
  // The limit passed in decides, not the room in the field: 8 characters are kept although the
  // text could hold 40.
  command_argument(line, longer, 2, 8);
  EXPECT_EQ(longer.view(), "A-VERY-L");

  ASSERT_TRUE(line.assign("D"));
  // The line is shorter than the two characters to skip. The result is an empty name, which also
  // replaces the one left from the first call.
  command_argument(line, name, 2, 12);
  EXPECT_EQ(name.view(), "");
}

TEST(FileAreaHelpers, UpperCaseTouchesOnlyLetters) {
  // The brace comes directly after z in ASCII, so a range check that reaches one character too far
  // would change it.
  std::string s = "readme.txt~{}$1";
  upper_case(s);
  EXPECT_EQ(s, "README.TXT~{}$1");
}

// Names are compared without case. CORVALEN.WEL is not among the operator's files: it is the
// welcome text that callers are shown.
TEST(FileAreaHelpers, TheOperatorsFilesByName) {
  Area a(5, "");
  const HostState& hs = a.host.hs;
  EXPECT_TRUE(is_operator_file(hs, "corvalen.cfg"));
  EXPECT_TRUE(is_operator_file(hs, "CvRemote.Bat"));
  EXPECT_FALSE(is_operator_file(hs, "CORVALEN.WEL"));
  // The call in progress, and the merge's old scratch names: a caller who
  // reads or writes them reads or forges the log; the call record holds
  // callers' addresses.
  for (const char* name : {"CORVALEN.TMP", "corvalen.new", "CORVALEN.MRG", "CORVALEN.LOG", "calls.log"}) {
    EXPECT_TRUE(is_operator_file(hs, name)) << name;
  }
}

}  // namespace
