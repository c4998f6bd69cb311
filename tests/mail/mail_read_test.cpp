// The mail report at logon, the R command and the K command.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mail/mail.h"
#include "mail/mail_fixture.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// Puts mail files into a simulated host's directory, runs the report, read and kill commands, and
// compares what the caller receives, mostly byte for byte. kOne and kTwo are messages as stored;
// kShownOne and kShownTwo are the same messages as the caller sees them, without the closing
// period line. The larger tests are tables in which each case builds its own MailHost, so files
// and session state do not carry over. The last test runs one whole call, where a kill has to
// affect the read after it.
const std::string kOne = mail_message("Bob Jones", {"Hello Alice,", "see you."});
const std::string kTwo = mail_message("Ann Sysop", {"Second one."});
const std::string kShownOne =
    "FROM: Bob Jones on Fri Aug 06 14:05:09 1993\r\n\r\n\r\nHello Alice,\r\nsee you.\r\n";
const std::string kShownTwo = "FROM: Ann Sysop on Fri Aug 06 14:05:09 1993\r\n\r\n\r\nSecond one.\r\n";

// Status

TEST(MailStatus, WhatIsWaitingForWhom) {
  // Brings its own leading line ends and the bell. The other two lines have none, so the cases
  // without personal mail put three line ends in front themselves.
  const std::string personal = "\r\n\r\n\r\n\a\t\t>>> You have Personal mail waiting! <<<\r\n\r\n";
  const std::string public_line = "\t\t     There is Public mail to read\r\n\r\n";
  const std::string comments_line = "\t\t   There are SysOp Comments to read\r\n\r\n";
  const std::string wait = "\t\tPress <ENTER> to Continue...\r\n\r\n";
  struct Case {
    const char* name;
    std::int16_t account;
    std::vector<std::string> files;
    std::string said;
  };
  const Case cases[] = {
      {"nothing: no word, no wait", kAlice, {}, ""},
      {"only public", kAlice, {"PUBLIC.CV"}, "\r\n\r\n\r\n" + public_line + wait},
      {"personal rings the bell", kAlice, {"ALICESMI.CV", "PUBLIC.CV"}, personal + public_line + wait},
      {"another's mail is not mine", kBob, {"ALICESMI.CV"}, ""},
      {"comments hidden below the operator level", kAlice, {"COMMENTS.CV"}, ""},
      {"comments at the operator level", kAnn, {"COMMENTS.CV", "PUBLIC.CV"},
       "\r\n\r\n\r\n" + public_line + comments_line + wait},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MailHost m(c.account);
    // The files differ in name alone; the report depends on which of them are there.
    for (const std::string& f : c.files) m.host.write_file(f, kOne);
    // A report with something to say waits for Enter even in expert mode, which MailHost turns on.
    // With nothing to say there is no wait, and so no script.
    if (!c.said.empty()) m.caller().expect("Continue...").type("\r");
    EXPECT_EQ(m.run("", mail_status), c.said);
    EXPECT_TRUE(m.caller().done());
  }
}

TEST(MailStatus, AMailFileThatIsADirectoryCountsAsAbsent) {
  MailHost m;
  // A bare test for the name's existence would succeed here and announce mail that cannot be read.
  std::filesystem::create_directories(m.host.root / "PUBLIC.CV");
  EXPECT_EQ(m.run("", mail_status), "");
}

TEST(MailStatus, ComesAfterTheBulletinAtLogon) {
  // Not a MailHost, which is already online as an account: here the logon itself has to run.
  SimSession host(sim_config(kMailUsers, kMailLevels));
  host.write_file("CORVALEN.BUL", "News\r\n");
  host.write_file("ALICESMI.CV", kOne);
  // The order of the expects is the check: the bulletin and its Enter, then the mail report and
  // its Enter, then the menu. A report that came first would leave the script unfinished.
  host.caller().expect("Enter First Name").type("alice smith apw\r").expect("News\r\n").expect("<ENTER>")
      .type("\r").expect(">>> You have Personal mail waiting! <<<").expect("<ENTER>").type("\r")
      .expect("Select : ").type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_FALSE(host.caller().failed());
}

TEST(MailFiles, PathsInTheBootDirectory) {
  MailHost m;
  (void)m.host.hs.boot_dir.assign("C:\\");
  // The directory already ends in a backslash, so no second one is added.
  EXPECT_EQ(mail_file_path(m.host.hs, "PUBLIC"), "C:\\PUBLIC.CV");
  (void)m.host.hs.boot_dir.assign("C:\\BBS");
  // Here the separator is added, and the name keeps its case.
  EXPECT_EQ(mail_file_path(m.host.hs, "AliceSmi"), "C:\\BBS\\AliceSmi.CV");
}

// Reading

TEST(MailRead, MessagesOneByOne) {
  const std::string head = "\r\n\r\n\r\n\r\n\r\n";  // the file's line end, then four
  struct Case {
    const char* name;
    std::string file;
    std::string answer;  // at "Continue?", empty for none
    std::string shown;
  };
  // Enter at the question goes on to the next message. In the last case the length is passed
  // because a plain C string would end at the NUL, and the literal is split because the "a" of
  // "after" would otherwise be read as part of the hex escape. The rest of a line after a NUL is
  // dropped, and Ctrl-Z ends the file.
  const Case cases[] = {
      {"one message: no question", kOne, "", head + kShownOne + "\r\n"},
      {"two messages: asked once, going on", kOne + kTwo, "\r",
       head + kShownOne + "\r\n\t\tContinue? ({Y}/[N]) \r\n\r\n\r\n\r\n\r\n\r\n" + kShownTwo + "\r\n"},
      {"two messages: N stops", kOne + kTwo, "n\r",
       head + kShownOne + "\r\n\t\tContinue? ({Y}/[N]) n\r\n\r\n\r\n\r\n\r\n\r\n"},
      // The rest of a line begun with a period is never shown; the line
      // after it is taken as the next message's header.
      {"a period in column 1 ends the message", mail_message("Bob Jones", {"Hello Alice,", ".hidden rest", "more"}),
       "n\r", head + "FROM: Bob Jones on Fri Aug 06 14:05:09 1993\r\n\r\n\r\nHello Alice,\r\n\r\n"
                    "\t\tContinue? ({Y}/[N]) n\r\n\r\n\r\n\r\n\r\n\r\n"},
      {"no terminator still reads to its end", "FROM: X Y on Z\r\n\r\n\r\nlast words", "",
       head + "FROM: X Y on Z\r\n\r\n\r\nlast words\r\n"},
      {"a header with nothing after it", "FROM: X Y on Z", "", head + "FROM: X Y on Z\r\n"},
      {"NUL and Ctrl-Z", std::string("ab\0cd\r\nline\r\n\x1a" "after\r\n", 20), "", head + "ab\r\nline\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MailHost m;
    m.host.write_file("PUBLIC.CV", c.file);
    // Cases without an answer expect no question; one that appeared anyway would show up in the
    // exact comparison.
    if (!c.answer.empty()) m.caller().expect("Continue?").type(c.answer);
    EXPECT_EQ(m.run("R U", mail_read), c.shown);
    EXPECT_TRUE(m.caller().done());
    EXPECT_TRUE(m.host.hs.response.empty());
  }
}

TEST(MailRead, A25LineMessagePausesAfterThe21stLine) {
  MailHost m;
  std::vector<std::string> lines;
  for (int i = 1; i <= 22; ++i) lines.push_back("line " + std::to_string(i));
  m.host.write_file("ALICESMI.CV", mail_message("Bob Jones", lines));  // header, 2 empty, 22 lines
  m.caller().expect("line 18\r\n\t\tPress <ENTER> to Continue...").type("\r");
  std::string got = m.run("R p", mail_read);
  EXPECT_TRUE(m.caller().done());
  EXPECT_THAT(got, HasSubstr("line 22\r\n"));
  // The first and the last "Press" are the same one, so there was a single pause.
  EXPECT_EQ(got.find("Press"), got.rfind("Press"));
}

TEST(MailRead, HandEditedFilesShowWhatIsThereAndEnd) {
  MailHost m;
  // 10000 characters make 39 pieces of 255 and one of 55. With the header that is 41 shown lines,
  // one short of a second pause at 42, so a single Enter is enough.
  std::string huge(10000, 'x');
  m.host.write_file("PUBLIC.CV", "FROM: X Y on Z\r\n" + huge + "\r\n.\r\n");
  // Long lines come in pieces of 255; the pause after 21 shown lines.
  m.caller().expect("Press <ENTER>").type("\r");
  std::string got = m.run("R U", mail_read);
  // No character may be lost or doubled where the pieces join. The X in the header is upper case
  // and is not counted.
  EXPECT_EQ(std::count(got.begin(), got.end(), 'x'), 10000);
  EXPECT_FALSE(m.caller().failed());
}

TEST(MailRead, ChoicesAndRefusals) {
  const std::string menu =
      "\r\n\r\n                Select mail to read :\r\n\r\n"
      "                       [P]ersonal mail\r\n"
      "                       p[U]blic mail\r\n"
      "                       [C]omments to the SysOp\r\n\r\n"
      "                       Select One : ";
  const std::string refused = "\r\n\r\n\a\tSorry - Insufficient security level for SysOp function.\r\n\r\n";
  struct Case {
    const char* name;
    std::int16_t account;
    std::string line;
    std::string typed;  // at the menu
    std::string said;
  };
  // The third character of the line chooses, whatever the second is: "rxu" asks for public mail
  // just as "R U" does. A letter that names no mail gives no output at all.
  const Case cases[] = {
      {"R C below the operator level", kAlice, "R C", "", refused},
      {"menu, then c below the operator level", kAlice, "R", "c\r", menu + "c\r\n\r\n" + refused},
      {"another third character", kAlice, "R X", "", ""},
      {"no personal mail", kAlice, "R P", "", "\r\n\r\n\t\tSorry - no personal mail to read. \r\n\r\n"},
      {"no public mail", kAlice, "rxu", "", "\r\n\r\n\t\tSorry - no public mail to read. \r\n\r\n"},
      {"no comments", kAnn, "R c", "", "\r\n\r\n\t\tSorry - no comments to the SysOp to read. \r\n\r\n"},
      {"an empty answer at the menu", kAlice, "R", "\r", menu + "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MailHost m(c.account);
    // The comments are there: below the operator level they stay unseen.
    if (c.account != kAnn) m.host.write_file("COMMENTS.CV", kOne);
    if (!c.typed.empty()) m.caller().expect("Select One : ").type(c.typed);
    EXPECT_EQ(m.run(c.line, mail_read), c.said);
    // Nothing of the line may be left to answer the next prompt, whether the command was refused
    // or not.
    EXPECT_TRUE(m.host.hs.response.empty());
  }
}

TEST(MailRead, AMailFileThatIsADirectoryIsNoMail) {
  MailHost m;
  std::filesystem::create_directories(m.host.root / "PUBLIC.CV");
  EXPECT_EQ(m.run("R U", mail_read), "\r\n\r\n\t\tSorry - no public mail to read. \r\n\r\n");
}

TEST(MailRead, SilenceAtTheMenuEndsWithoutTheFinalWait) {
  MailHost m;
  m.host.hs.session.expert_mode = 0;
  // Nothing is queued, so the menu meets silence. The output has to stop at the line ends after
  // the menu, although expert mode is off.
  std::string got = m.run("R", mail_read);
  EXPECT_THAT(got, testing::EndsWith("Select One : \r\n\r\n"));
  EXPECT_THAT(got, Not(HasSubstr("Press")));
  // Not expert, with an answer: the final wait.
  m.caller().expect("Continue...").type("\r");
  // X names no mail and still leads to the wait, so it is the answer that counts and not whether a
  // message was shown.
  EXPECT_THAT(m.run("R X", mail_read), HasSubstr("\t\tPress <ENTER> to Continue..."));
}

TEST(MailRead, LocallyTheMenuIsAnsweredAtTheKeyboard) {
  MailHost m;
  m.host.hs.session.local_mode = 1;
  m.host.write_file("PUBLIC.CV", kOne);
  // The answer is queued on the host's keyboard and the message looked for on its console; what
  // run gives back, the caller's side, is not used.
  m.host.keyboard().expect("Select One : ").type("u\r");
  m.run("R", mail_read);
  EXPECT_THAT(m.host.console(), HasSubstr("Hello Alice,"));
}

// Killing

TEST(MailKill, ConfirmAndDelete) {
  const std::string ends3 = "\r\n\r\n\r\n";
  struct Case {
    const char* name;
    std::int16_t account;
    std::string line;
    std::string file;    // present before
    std::string answer;  // at the question
    std::string said;
    // True when the file must no longer be there after the command.
    bool gone;
  };
  // The refused cases have their file in place, so the refusal comes from the level and not from
  // missing mail. An unknown letter gives the three line ends and no message.
  const Case cases[] = {
      {"K P with Y", kAlice, "K P", "ALICESMI.CV", "Y\r",
       ends3 + "    Ready to delete ALL of your Personal mail.  Continue ([Y]/{N}) ? : Y\r\n\r\n\r\n" +
           "\t\t\t\tMail deleted. " + ends3,
       true},
      {"K P with N: no result line", kAlice, "K P", "ALICESMI.CV", "N\r",
       ends3 + "    Ready to delete ALL of your Personal mail.  Continue ([Y]/{N}) ? : N\r\n\r\n\r\n", false},
      {"K U at the operator level", kAnn, "K U", "PUBLIC.CV", "y\r",
       ends3 + "\tReady to delete ALL Public messages.  Continue ([Y]/{N}) ? : y\r\n\r\n\r\n" +
           "\t\t\t\tMail deleted. " + ends3,
       true},
      {"K C at the operator level", kAnn, "K C", "COMMENTS.CV", "y\r",
       ends3 + "\tReady to delete ALL SysOp Comments.  Continue ([Y]/{N}) ? : y\r\n\r\n\r\n" +
           "\t\t\t\tMail deleted. " + ends3,
       true},
      {"K U below the operator level", kAlice, "K U", "PUBLIC.CV", "",
       ends3 + "\tSorry - Insufficient security level for SysOp function." + ends3, false},
      {"K C below the operator level", kAlice, "K C", "COMMENTS.CV", "",
       ends3 + "\tSorry - Insufficient security level for SysOp function." + ends3, false},
      {"no personal mail", kAlice, "K P", "", "", ends3 + "\t\tNo Personal mail to delete.\r\n\r\n", false},
      {"no public mail", kAnn, "K U", "", "", ends3 + "\t\tNo Public messages to delete.\r\n\r\n", false},
      {"no comments", kAnn, "K C", "", "", ends3 + "\t\tNo SysOp Comments to delete.\r\n\r\n", false},
      {"another choice", kAnn, "K Z", "", "", ends3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MailHost m(c.account);
    if (!c.file.empty()) m.host.write_file(c.file, kOne);
    // The question ends in "? : ". Cases without an answer must be settled before it is asked.
    if (!c.answer.empty()) m.caller().expect("? : ").type(c.answer);
    EXPECT_EQ(m.run(c.line, mail_kill), c.said);
    if (!c.file.empty()) {
      // A missing file reads as empty, and kOne is not empty, so an empty result means the file
      // was deleted.
      EXPECT_EQ(m.host.read_file(c.file).empty(), c.gone);
    }
  }
}

TEST(MailKill, AFileThatCannotBeDeletedStays) {
  MailHost m;
  m.host.write_file("ALICESMI.CV", kOne);
  // On POSIX systems the directory's permissions decide whether a file can be removed, not the
  // file's own. The result expected here therefore needs the host to treat a read-only file as
  // protected, as DOS does.
  std::filesystem::permissions(m.host.root / "ALICESMI.CV", std::filesystem::perms::owner_read);
  m.caller().expect("? : ").type("Y\r");
  EXPECT_THAT(m.run("K P", mail_kill), HasSubstr("\t\t\tMail not deleted. \r\n\r\n\r\n"));
  EXPECT_EQ(m.host.read_file("ALICESMI.CV"), kOne);
}

TEST(MailKill, TheMenuAndTheFinalWaitOutsideExpertMode) {
  MailHost m;
  m.host.hs.session.expert_mode = 0;
  m.host.write_file("ALICESMI.CV", kOne);
  // Enter at the question means no, the opposite of "Continue?" when reading, so the file must
  // survive. The last Enter answers the wait that comes outside expert mode even when nothing was
  // deleted.
  m.caller().expect("Select One : ").type("p\r").expect("? : ").type("\r").expect("Continue...").type("\r");
  std::string got = m.run("K", mail_kill);
  EXPECT_THAT(got, HasSubstr("Select mail to delete :\r\n\r\n                       [P]ersonal mail (yours)\r\n"));
  EXPECT_THAT(got, testing::EndsWith("\t\tPress <ENTER> to Continue...\r\n\r\n"));
  EXPECT_EQ(m.host.read_file("ALICESMI.CV"), kOne);
  EXPECT_TRUE(m.caller().done());
}

// Whole sessions: what one caller leaves the next reads and kills.

TEST(MailSession, ReadThenKillWithChainedCommands) {
  SimSession host(sim_config(kMailUsers, kMailLevels));
  host.write_file("ALICESMI.CV", kOne + kTwo);
  // The first "<ENTER>" is the wait of the mail report at logon. X changes the prompt from "Select
  // : " to "Select (? = Help): ", so the steps after it wait for the second form. The read after
  // the kill must find no mail within the same call.
  host.caller().expect("Enter First Name").type("alice smith apw\r").expect("<ENTER>").type("\r")
      .expect("Select : ").type("X\r").expect("Select (? = Help): ").type("R P\r").expect("Continue?")
      .type("y\r").expect("Second one.\r\n").expect("Select (? = Help): ").type("K P\r").expect("? : ")
      .type("y\r").expect("Mail deleted. ").expect("Select (? = Help): ").type("R P\r")
      .expect("Sorry - no personal mail to read. ").expect("Select (? = Help): ").type("G\r")
      .expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_FALSE(host.caller().failed());
  EXPECT_EQ(host.read_file("ALICESMI.CV"), "");
  // read_file gives the same empty string for an empty file and a missing one, so existence is
  // checked as well.
  EXPECT_FALSE(std::filesystem::exists(host.root / "ALICESMI.CV"));
}

}  // namespace
