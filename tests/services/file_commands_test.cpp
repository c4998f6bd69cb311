// The C, L and T commands as the caller sees them.

#include "services/file_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log/log.h"
#include "sim/sim_session.h"
#include "state/host_state.h"

namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Puts an account of the given level online without a logon. The defaults let most tests use the
// fixture as it is, while a derived fixture can pass other rules, which have to be in the
// configuration when the host is built.
struct Commands : testing::Test {
  explicit Commands(int level = 5, const std::string& extra = "")
      : host(sim_config("USER:JOHN SMITH SECRET " + std::to_string(level) + "\n", "CHDIR:0\nSYSOP:10\n" + extra)) {
    host.answer();
    host.hs.session.current_user = 0;
    host.hs.session.expert_mode = 1;
  }
  void dir(const std::string& rel) { std::filesystem::create_directories(host.root / rel); }
  // Changes the directory without selecting its drive, so tests that work on E: call
  // select_drive(4) first.
  void stand_in(const std::string& dos_dir) {
    ASSERT_TRUE(host.files.change_dir(dos_dir));
  }
  // Runs one command line; what the caller received.
  template <typename F>
  std::string run(const std::string& line, F command) {
    // The command takes its arguments from the session's response line, as if the caller had typed
    // the whole line at the menu.
    EXPECT_TRUE(host.hs.response.assign(line));
    std::size_t from = host.mark();
    command(host.hs);
    return host.received_from(from);
  }
  SimSession host;
};

// C

TEST_F(Commands, ChainedChangeDirectory) {
  dir("FILES");
  // The path ends at the first blank: "files" is used, "and more" is dropped, and the lower-case
  // name still finds FILES.
  EXPECT_EQ(run("C files and more", change_directory), "\r\n\r\n\t\tDirectory change successful\r\n");
  EXPECT_EQ(host.files.current_dir(), "C:\\FILES");
  EXPECT_TRUE(host.hs.response.empty());
}

TEST_F(Commands, ThePathCanBeTypedAtThePrompt) {
  dir("FILES");
  // With nothing after the C the command asks for the path. The typed name also appears in the
  // expected output because the host echoes it.
  host.caller().expect(" Enter new path : ").type("FILES\r");
  std::string got = run("C", change_directory);
  EXPECT_EQ(got, "\r\n\r\n Enter new path : FILES\r\n\r\n\r\n\t\tDirectory change successful\r\n");
  EXPECT_EQ(host.files.current_dir(), "C:\\FILES");
}

TEST_F(Commands, AnEmptyPathChangesNothing) {
  host.caller().expect(" Enter new path : ").type("\r");
  // Neither the success text nor a refusal is sent for an empty path.
  EXPECT_EQ(run("C", change_directory), "\r\n\r\n Enter new path : \r\n\r\n");
  EXPECT_EQ(host.files.current_dir(), "C:\\");
}

TEST_F(Commands, ABareDriveGoesToThatDrivesCurrentDirectory) {
  std::string d = host.root.string() + "-d";
  std::filesystem::create_directories(d + "/X");
  ASSERT_TRUE(host.files.map_drive('D', d, nullptr));
  ASSERT_TRUE(host.files.change_dir("D:\\X"));
  EXPECT_THAT(run("C d:", change_directory), HasSubstr("Directory change successful"));
  EXPECT_EQ(host.files.current_dir(), "D:\\X");
  EXPECT_EQ(host.files.current_drive(), 3);
  // This directory lies beside the host's root, so the test removes it itself.
  std::filesystem::remove_all(d);
}

// TEST_F builds its fixture without arguments, so the drive rule has to come in through a derived
// type.
struct CommandsRefused : Commands {
  CommandsRefused() : Commands(5, "ACCESS:D:,8\n") {}
};

TEST_F(CommandsRefused, ABareDriveUnderItsRuleGetsTheSharedMessage) {
  // Level 5 is below the rule's 8. The caller gets the same words as for a missing path, with
  // nothing to say that the drive exists.
  EXPECT_EQ(run("C D:", change_directory), "\r\n\r\n\a\tInsufficient security or path not found\r\n");
  EXPECT_EQ(host.files.current_dir(), "C:\\");
}

TEST_F(Commands, TheCommandCanBeClosedOrAboveTheCaller) {
  // A level of 11 is above the operator's 10 and counts as switched off. The 6 set further down is
  // above this caller's 5 but within the operator's reach, so the answer there speaks of
  // permission.
  host.hs.settings.chdir_level = 11;
  EXPECT_EQ(run("C FILES", change_directory),
            "\r\n\r\n\a\t\tChange Directory function not enabled by SysOp\r\n\r\n");
  host.hs.settings.chdir_level = 6;
  EXPECT_EQ(run("C FILES", change_directory),
            "\r\n\r\n\a\tSorry - You do not have permission to Change Directories\r\n\r\n");
  EXPECT_TRUE(host.hs.response.empty());
}

// L

TEST_F(Commands, ListingColumnsAndAliases) {
  // With "." and ".." there are seven directories: five fill the first line and two go on the
  // second. DIRECTRY has eight letters and already reaches a tab stop, so it is followed by one
  // tab where shorter names get two.
  for (const char* d : {"AREA/A", "AREA/B", "AREA/C", "AREA/D", "AREA/DIRECTRY"}) dir(d);
  // The alias takes 12 columns and leaves four for its size, while the short names are tabbed to
  // column 8 first. Either way an entry is 16 columns wide and the columns line up.
  host.write_file("AREA/longfilename.text", std::string(17, 'x'));
  host.write_file("AREA/read.me", "hello");
  host.write_file("AREA/X", "");
  host.write_file("AREA/.hidden", "not listed");
  stand_in("C:\\AREA");
  EXPECT_EQ(run("L", list_directory),
            "\r\n\r\n\r\n"
            "  Directory for C:\\AREA\r\n\n"
            "  Sub-Directories : \r\n"
            ".\t\t..\t\tA\t\tB\t\tC\r\n"
            "D\t\tDIRECTRY\t\r\n"
            "\n  Files : \r\n"
            "LONGFI~1.TEX  17\tREAD.ME\t      5 \tX\t      0 \r\n");
  EXPECT_EQ(host.hs.response.view(), "L") << "the listing leaves the command line";
}

// The names come five to a line, and the line the search ends on closes
// the section even when it holds no name. "." and ".." count.
TEST_F(Commands, TheSubDirectoryLinesEndWithTheLineTheSearchEndsOn) {
  // One listing: how many directory entries it should find, the directories made for it, and the
  // text expected between the two headings.
  struct Case {
    int entries;
    std::vector<std::string> made;  // below the listed directory
    std::string lines;
  };
  // With four entries the search ends on the line that holds them, so one line end closes it. With
  // five the line is full and already ended, the search ends on a new empty line, and a second
  // line end follows. Six and ten repeat this one line further on.
  const std::vector<Case> cases = {
      {0, {}, "\r\n"},
      {4, {"A", "B"}, ".\t\t..\t\tA\t\tB\t\t\r\n"},
      {5, {"A", "B", "C"}, ".\t\t..\t\tA\t\tB\t\tC\r\n\r\n"},
      {6, {"A", "B", "C", "D"}, ".\t\t..\t\tA\t\tB\t\tC\r\nD\t\t\r\n"},
      {10, {"A", "B", "C", "D", "E", "F", "G", "H"}, ".\t\t..\t\tA\t\tB\t\tC\r\nD\t\tE\t\tF\t\tG\t\tH\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + " entries");
    // A drive's root has no "." and "..": the case without any directory entry.
    const std::string top = c.entries == 0 ? "" : "AREA" + std::to_string(c.entries) + "/";
    // Each case gets its own host directory, mapped anew as E:.
    std::string d = host.root.string() + "-list" + std::to_string(c.entries);
    for (const std::string& name : c.made) std::filesystem::create_directories(d + "/" + top + name);
    std::filesystem::create_directories(d + "/" + top);
    // Sorted before the names, so that a directory is the last entry found.
    std::ofstream(d + "/" + top + "0.TXT") << "x";
    ASSERT_TRUE(host.files.map_drive('E', d, nullptr));
    host.files.select_drive(4);
    // Drops the trailing slash, so "AREA5/" becomes E:\AREA5.
    stand_in(c.entries == 0 ? "E:\\" : "E:\\" + top.substr(0, top.size() - 1));
    std::string got = run("L", list_directory);
    const std::string head = "  Sub-Directories : \r\n";
    std::size_t from = got.find(head);
    std::size_t to = got.find("\n  Files : ");
    ASSERT_NE(from, std::string::npos) << got;
    ASSERT_NE(to, std::string::npos) << got;
    // Moves past the heading once both searches are known to have succeeded; adding to npos would
    // wrap around to a small offset.
    from += head.size();
    EXPECT_EQ(got.substr(from, to - from), c.lines);
    std::filesystem::remove_all(d);
  }
}

// A drive's root has no "." or "..", so with nothing on it the search finds no entry at all. The
// listing then ends after the sub-directory heading and goes straight to the closing prompt,
// without a files heading.
TEST_F(Commands, AnEmptyRootShowsOnlyTheHeadings) {
  std::string e = host.root.string() + "-e";
  std::filesystem::create_directories(e);
  ASSERT_TRUE(host.files.map_drive('E', e, nullptr));
  host.files.select_drive(4);
  stand_in("E:\\");
  host.hs.session.expert_mode = 0;
  host.caller().expect("Press <ENTER>").type("\r");
  std::string got = run("L", list_directory);
  EXPECT_THAT(got, StartsWith("\r\n\r\n\r\n  Directory for E:\\\r\n\n  Sub-Directories : \r\n"
                              "\t\tPress <ENTER> to Continue..."));
  EXPECT_THAT(got, Not(HasSubstr("Files")));
  std::filesystem::remove_all(e);
}

TEST_F(Commands, NoAtTheFirstPageQuestionEndsTheListing) {
  dir("MANY");
  // Numbering from 100 keeps the names the same length, so F100 to F159 sort in the order they
  // were made.
  for (int i = 0; i < 60; ++i) host.write_file("MANY/F" + std::to_string(100 + i), "x");
  stand_in("C:\\MANY");
  host.hs.session.expert_mode = 0;
  host.caller().expect("Continue?").type("N\r").expect("Press <ENTER>").type("\r");
  std::string got = run("L", list_directory);
  // One sub-directory line, the files heading (two) and 18 lines of three.
  EXPECT_THAT(got, HasSubstr("F153\t      1 \r\n\t\tContinue? ({Y}/[N]) N\r\n\r\n\t\tPress <ENTER>"));
  EXPECT_THAT(got, Not(HasSubstr("F154")));
  EXPECT_TRUE(host.caller().done());
}

TEST_F(Commands, InAPersonalDirectoryTheListingHasItsOwnHeading) {
  dir("HOME/JOHNSMIT");
  host.write_file("HOME/JOHNSMIT/MINE.TXT", "12");
  host.files.change_dir("C:\\HOME\\JOHNSMIT");
  // The session flag is set by hand along with the directory. The listing then shows neither the
  // path nor a section of sub-directories, just the files under their own heading.
  host.hs.session.in_personal_dir = 1;
  EXPECT_EQ(run("L", list_directory),
            "\r\n\r\n\r\n\n  Directory of your Personal Directory : \r\nMINE.TXT      2 \t\r\n");
}

// T

TEST_F(Commands, TypeShowsTheFileWithLineEndsOfTheLine) {
  // Covers three kinds of ending: a bare line feed gains a carriage return, an existing CR LF is
  // not doubled, and the byte 1A ends the text, so "unseen" is not sent.
  host.write_file("NOTE.TXT", "one\ntwo\r\nthree\x1aunseen");
  EXPECT_EQ(run("T note.txt", type_file), "\r\n\r\n\r\n\r\none\r\ntwo\r\nthree\r\n\r\n\r\n");
  EXPECT_TRUE(host.hs.response.empty());
}

TEST_F(Commands, TypeFindsAFileByItsAlias) {
  // The alias leaves out the blank, keeps six letters before ~1 and cuts the extension to three:
  // "long name.text" is LONGNA~1.TEX.
  host.write_file("long name.text", "by alias\r\n");
  EXPECT_THAT(run("T LONGNA~1.TEX", type_file), HasSubstr("by alias\r\n"));
}

TEST_F(Commands, ThePromptAndItsInstruction) {
  host.write_file("NOTE.TXT", "hi\r\n");
  // Outside expert mode the instruction comes before the prompt, and the command waits for ENTER
  // at the end.
  host.hs.session.expert_mode = 0;
  host.caller().expect("Enter Filename : ").type("note.txt\r").expect("Press <ENTER>").type("\r");
  std::string got = run("T", type_file);
  EXPECT_THAT(got, StartsWith("\r\n\r\n       Enter the name of the file to be displayed. The output will be\r\n"
                              "       paused every 21 lines. Attempting to view binary files (.EXE,\r\n"
                              "       .COM, .ZIP, etc.) will produce VERY unpredictable results!\r\n\r\n"
                              "                Enter Filename : note.txt\r\n"));
  EXPECT_THAT(got, HasSubstr("hi\r\n"));
}

TEST_F(Commands, NamesThatAreNotPlainFilesAreIllegal) {
  // One line for each reason: a backslash, a drive, a slash, and a stem of nine letters. The
  // command line is emptied in each case.
  for (const char* line : {"T ..\\X.TXT", "T C:X.TXT", "T /X.TXT", "T ABCDEFGHI.TXT"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(run(line, type_file), "\r\n\a\tIllegal path/filename!\r\n\r\n");
    EXPECT_TRUE(host.hs.response.empty());
  }
  // An empty answer at the prompt is treated as an illegal name, unlike the C command, where an
  // empty path ends quietly.
  host.caller().expect("Enter Filename : ").type("\r");
  EXPECT_THAT(run("T", type_file), EndsWith("Enter Filename : \r\n\r\n\a\tIllegal path/filename!\r\n\r\n"));
}

TEST_F(Commands, AMissingFileIsNamed) {
  EXPECT_EQ(run("T NOPE.TXT", type_file), "\r\n\r\n\t\t\aERROR!! NOPE.TXT not found!!\r\n\r\n\r\n");
}

TEST_F(Commands, TheOperatorsFilesAreRefusedAndTheAttemptLogged) {
  // Opens the call's log block as a logon would, so the refused attempt has a place in
  // CORVALEN.TMP.
  log_logon(host.hs, host.hs.tables.users[0].first_name, host.hs.tables.users[0].last_name);
  EXPECT_EQ(run("T corvalen.cfg", type_file), "\r\n\a\tSorry! Insufficient security to display this file.\r\n");
  // The name is logged as the caller typed it, in lower case.
  EXPECT_THAT(host.read_file("CORVALEN.TMP"), EndsWith("\r\n\tType (view) of corvalen.cfg attempted."));
  EXPECT_EQ(host.hs.response.view(), "") << "the chained argument was taken";

  // The level is read from the account when the command runs, so raising it here is enough. The
  // same file is then shown, its PORT line proving that real contents came through.
  host.hs.tables.users[0].level = 10;
  EXPECT_THAT(run("T CORVALEN.CFG", type_file), HasSubstr("PORT:1\r\n"));
}

TEST_F(Commands, TypeBelowItsLevelIsRefused) {
  host.hs.settings.type_level = 6;
  EXPECT_EQ(run("T NOTE.TXT", type_file), "\r\n\a\tSorry! Insufficient security to display a file.\r\n");
  // The refusal by level comes before the argument is taken, so the line is still there, where a
  // refused C command empties it.
  EXPECT_EQ(host.hs.response.view(), "T NOTE.TXT");
}

TEST_F(Commands, ALongLineCountsAsSeveralScreenLines) {
  // 200 characters and CR LF are three screen lines; with 18 more the count
  // passes 20 at the nineteenth line of the file.
  std::string text = std::string(200, 'L') + "\r\n";
  // If the 200 characters counted as one screen line, the question would come after "short 20" (1
  // + 20 = 21). Counted as three, it comes after "short 18" (3 + 18 = 21).
  for (int i = 1; i <= 25; ++i) text += "short " + std::to_string(i) + "\r\n";
  host.write_file("LONG.TXT", text);
  host.caller().expect("Continue?").type("N\r");
  std::string got = run("T LONG.TXT", type_file);
  EXPECT_THAT(got, HasSubstr("short 18\r\n\t\tContinue?"));
  EXPECT_THAT(got, Not(HasSubstr("short 19")));
}

}  // namespace
