// Whole calls that write mail: the text typed with the line editor, then
// the editor commands, the save, the chained forms and the comment at
// logoff.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mail/mail.h"
#include "mail/mail_fixture.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// Plays whole calls from logon through text entry, editor and save to logoff, then compares the
// mail files with what mail_message builds. The CallScript methods queue the caller's steps in
// order and nothing runs until host.call(), so the script must be complete by then, with goodbye()
// last unless the call ends another way. The held clock gives saved messages the stamp that
// mail_message uses by default. One test instead calls comment_at_logoff directly to see its
// return value.
const char kMenu[] = "Select : ";
const char kEditorPrompt[] = "[D]elete line? : ";
// The same moment as the default stamp of mail_message; the two have to change together or the
// file comparisons fail.
const WallTime kSaved{1993, 8, 6, 14, 5, 9, 5};  // Fri Aug 06 14:05:09 1993

// One host and the script of one call to it.
struct CallScript {
  explicit CallScript(const std::string& extra = "") : host(sim_config(kMailUsers, kMailLevels + extra)) {
    // Typing and waiting take simulated time; with the wall clock held, the stamp does not depend
    // on how long a script runs.
    host.sim.clock.hold_wall(kSaved);
  }
  // Logs on (no bulletin; any mail report answered) and reaches the menu.
  SimCaller& logon(const std::string& name_and_password) {
    host.caller().expect("Enter First Name").type(name_and_password + "\r");
    // Returns with the menu prompt awaited, so the next type() is the first command.
    return host.caller().expect(kMenu);
  }
  // Types the text lines after the ruler, each after its line's prompt,
  // then the empty line that ends the text.
  SimCaller& text(const std::vector<std::string>& lines) {
    // The end of the ruler marks the start of text entry; waiting for it keeps the first line from
    // being typed into an earlier prompt.
    SimCaller& c = host.caller().expect("....|]\r\n");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      c.expect(fmt_prompt(i + 1)).type(lines[i] + "\r");
    }
    // Below 20 lines an empty line ends the text. After the 20th the entry ends by itself and
    // there is no prompt 21, so waiting for one would stall the script.
    if (lines.size() < 20) c.expect(fmt_prompt(lines.size() + 1)).type("\r");
    return c.expect(kEditorPrompt);
  }
  static std::string fmt_prompt(std::size_t n) { return (n < 10 ? " " : "") + std::to_string(n) + "["; }
  // Must follow steps that lead back to the menu. It declines the logoff comment, so no
  // COMMENTS.CV comes of it.
  SimCaller& goodbye() { return host.caller().expect(kMenu).type("G\r").expect("comment").type("N\r"); }
  SimSession host;
};

// Gives each TEST_F its own host and script. Tests that loop over cases build a CallScript per
// case instead, since each case plays a separate call.
struct MailCall : testing::Test, CallScript {};

TEST_F(MailCall, PersonalMailToAnAccountNamedInAnyCase) {
  logon("bob jones bpw").type("E P\r").expect("Send message to : ").type("alice SMITH\r");
  text({"Hello Alice,", "lunch at noon?"}).type("S\r");
  goodbye();
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_FALSE(host.caller().failed());
  // Spelled out instead of built with mail_message, so the stored format itself is pinned: the
  // header, two empty lines, the text and a period line.
  EXPECT_EQ(host.read_file("ALICESMI.CV"),
            "FROM: Bob Jones on Fri Aug 06 14:05:09 1993\r\n\r\n\r\nHello Alice,\r\nlunch at noon?\r\n.\r\n");
}

TEST_F(MailCall, ChainedFormsAndTheMenu) {
  struct Case {
    const char* name;
    std::string line;    // the command line
    std::string menu;    // the key at the menu, when the line has none
    std::string file;
  };
  const Case cases[] = {
      {"E U", "E U", "", "PUBLIC.CV"},
      {"e c", "e c", "", "COMMENTS.CV"},
      {"the menu, then u", "E", "u\r", "PUBLIC.CV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallScript call;
    call.logon("alice smith apw").type(c.line + "\r");
    // The menu appears when the line has no second letter; the chained forms go straight to the
    // text.
    if (!c.menu.empty()) call.host.caller().expect("Select One : ").type(c.menu);
    call.text({"A message."}).type("s\r");
    call.goodbye();
    call.host.call();
    EXPECT_TRUE(call.host.caller().done());
    EXPECT_EQ(call.host.read_file(c.file), mail_message("Alice Smith", {"A message."}));
  }
}

TEST_F(MailCall, SavedAfterTheMessagesBeforeAndReadBack) {
  // Its stamp is a day older than the held clock, so a save that rewrote the earlier message with
  // the current time would be noticed.
  const std::string before = mail_message("Bob Jones", {"earlier"}, "Thu Aug 05 09:00:00 1993");
  host.write_file("PUBLIC.CV", before);
  logon("ann sysop boss").type("E U\r");
  // Two messages mean one question between them, and Enter goes on to the new one.
  text({"Newer."}).type("S\r").expect(kMenu).type("R U\r").expect("Continue?").type("\r")
      .expect("Newer.\r\n");
  goodbye();
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_EQ(host.read_file("PUBLIC.CV"), before + mail_message("Ann Sysop", {"Newer."}));
}

// A caller's line begun with a period would end the message on reading and
// make the next line the header of a message nobody wrote: it is stored
// with a blank before it, and reads back as a line of the same message.
TEST(MailCallForged, APeriodLineNeitherEndsTheMessageNorStartsAHeader) {
  // Looks like a real header but carries another name and time than the message it is typed into,
  // so the two cannot be confused.
  const std::string header = "FROM: Ann Sysop on Sat Jan 02 10:00:00 2027";
  const std::vector<std::string> typed = {"innocent", ".", header, ".and more", "x"};
  // Just the lines that begin with a period change. The header line is stored as typed: with no
  // period line before it, it is plain text.
  const std::vector<std::string> stored = {"innocent", " .", header, " .and more", "x"};
  // The three ways to write mail: a public message, a personal one to Bob, and the comment at
  // logoff, which is reached with G.
  const std::pair<const char*, const char*> kinds[] = {
      {"E U", "PUBLIC.CV"}, {"E P", "BOBJONES.CV"}, {"G", "COMMENTS.CV"}};
  for (const auto& [line, file] : kinds) {
    SCOPED_TRACE(line);
    CallScript call;
    SimCaller& c = call.logon("alice smith apw").type(std::string(line) + "\r");
    if (std::string(file) == "BOBJONES.CV") c.expect("Send message to : ").type("bob jones\r");
    if (std::string(file) == "COMMENTS.CV") c.expect("comment").type("Y\r");  // the comment at logoff
    call.text(typed).type("S\r");
    // The comment is written while logging off, so no menu follows it and goodbye() would wait for
    // one in vain.
    if (std::string(file) != "COMMENTS.CV") call.goodbye();
    call.host.call();
    EXPECT_TRUE(call.host.caller().done());
    EXPECT_EQ(call.host.read_file(file), mail_message("Alice Smith", stored));
  }
  // Read back, the lines are the one message's text, with no question
  // between messages.
  CallScript call;
  call.host.write_file("PUBLIC.CV", mail_message("Alice Smith", stored));
  call.logon("bob jones bpw").type("R U\r").expect("x\r\n");
  call.goodbye();
  call.host.call();
  EXPECT_TRUE(call.host.caller().done());
  EXPECT_THAT(call.host.received(), HasSubstr("innocent\r\n .\r\n" + header + "\r\n .and more\r\nx\r\n"));
  // The question comes between messages, so its absence shows that the file was read as a single
  // one.
  EXPECT_THAT(call.host.received(), Not(HasSubstr("Continue?")));
}

TEST_F(MailCall, AnEmptyFirstLineAbandonsAtOnce) {
  // Scripted by hand because text() ends by waiting for the editor prompt, which must not appear
  // here.
  logon("alice smith apw").type("E U\r").expect("....|]\r\n").expect(" 1[").type("\r");
  goodbye();
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_FALSE(std::filesystem::exists(host.root / "PUBLIC.CV"));
  EXPECT_THAT(host.received(), Not(HasSubstr(kEditorPrompt)));
}

TEST_F(MailCall, TwentyLinesEndTheTextAndTakeNoInsert) {
  std::vector<std::string> twenty;
  for (int i = 1; i <= 20; ++i) twenty.push_back("line " + std::to_string(i));
  logon("alice smith apw").type("E U\r");
  // The refused insert returns to the editor prompt with the text intact, so the save still holds
  // all 20 lines.
  text(twenty).type("I\r").expect("Message at maximum line count!").expect(kEditorPrompt).type("S\r");
  goodbye();
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_EQ(host.read_file("PUBLIC.CV"), mail_message("Alice Smith", twenty));
}

TEST_F(MailCall, AWordThatCrossesColumn70MovesToTheNextLine) {
  const std::string first = std::string(64, 'a') + " ";  // the last space at 64
  logon("alice smith apw").type("E U\r").expect("....|]\r\n").expect(" 1[").type(first + "wrapped")
      .expect(" 2[").type(" on\r").expect(" 3[").type("\r").expect(kEditorPrompt).type("S\r");
  goodbye();
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_EQ(host.read_file("PUBLIC.CV"), mail_message("Alice Smith", {first, "wrapped on"}));
}

TEST_F(MailCall, CorrectedBeforeSaving) {
  logon("alice smith apw").type("E U\r");
  text({"one", "two", "three", "four", "five"})
      .type("I\r").expect("after line #").type("3\r").expect(" 4[").type("three and a half\r")
      .expect(kEditorPrompt).type("E\r").expect("to edit : ").type("1\r").expect("replaced : ").type("one\r")
      .expect("replacement string : ").type("ONE\r").expect(kEditorPrompt).type("D\r")
      .expect("to delete : ").type("6\r").expect("? ([Y]/{N}) ").type("y\r").expect(kEditorPrompt)
      .type("L\r").expect(" 5[four\r\n").expect(kEditorPrompt).type("S\r");
  goodbye();
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_EQ(host.read_file("PUBLIC.CV"),
            mail_message("Alice Smith", {"ONE", "two", "three", "three and a half", "four"}));
}

TEST_F(MailCall, AFailedSaveIsReportedAndTheCallerMayTryAgain) {
  // A directory with the mail file's name makes the open fail.
  std::filesystem::create_directories(host.root / "PUBLIC.CV");
  logon("alice smith apw").type("E U\r");
  // The directory is removed after the error has been shown and the editor prompt is back, so the
  // second S can succeed. The text has to survive the failed save, since the caller does not type
  // it again.
  text({"kept?"}).type("S\r").expect(" >>> Error opening mailfile! <<<").expect(kEditorPrompt)
      .then([this] { std::filesystem::remove(host.root / "PUBLIC.CV"); })
      .type("S\r");
  goodbye();
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_EQ(host.read_file("PUBLIC.CV"), mail_message("Alice Smith", {"kept?"}));
}

TEST(CommentAtLogoff, AnswersOtherThanY) {
  MailHost m;
  const std::string question = "\r\n\r\n    Leave a comment to the SysOp ([Y]/{N}) or [R]eturn to Corvalen?  ";
  const std::string ten_ends = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
  m.caller().expect("comment").type("r\r");
  // run does not return the command's result, so it is checked inside the lambda. R gives -1, the
  // return to the menu; the other answers below give 0 and go on to the goodbye.
  EXPECT_EQ(m.run("", [](HostState& hs) { EXPECT_EQ(comment_at_logoff(hs), -1); }), question + "r\r\n");
  // No goodbye file: the ten line ends and nothing between them.
  m.caller().expect("comment").type("\r");
  EXPECT_EQ(m.run("", [](HostState& hs) { EXPECT_EQ(comment_at_logoff(hs), 0); }), question + "\r\n" + ten_ends);
  m.host.write_file("CORVALEN.BYE", "So long!\r\n");
  m.caller().expect("comment").type("n\r");
  // Ten characters are five line ends, the ones that follow the goodbye text.
  EXPECT_EQ(m.run("", [](HostState& hs) { EXPECT_EQ(comment_at_logoff(hs), 0); }),
            question + "n\r\n\r\n\r\n\r\n\r\n\r\n\r\nSo long!\r\n" + ten_ends.substr(0, 10));
  // Silence: the caller leaves after a minute.
  std::int64_t start = m.host.sim.now();
  // No answer is queued. Silence counts like N: the goodbye text is still sent and the result is
  // 0.
  EXPECT_THAT(m.run("", [](HostState& hs) { EXPECT_EQ(comment_at_logoff(hs), 0); }), HasSubstr("So long!"));
  EXPECT_GE(m.host.sim.now() - start, 60000);
  EXPECT_FALSE(std::filesystem::exists(m.host.root / "COMMENTS.CV"));
}

TEST_F(MailCall, ACommentAtLogoff) {
  host.write_file("CORVALEN.BYE", "So long!\r\n");
  logon("bob jones bpw").type("G\r").expect("comment").type("Y\r");
  // No goodbye() here: after the save the host sends the goodbye file and ends the call itself.
  text({"Thanks for the files."}).type("S\r").expect("So long!");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_EQ(host.read_file("COMMENTS.CV"), mail_message("Bob Jones", {"Thanks for the files."}));
  // A call that ends through the comment must be logged as a normal logoff.
  EXPECT_THAT(host.log_masked(), testing::EndsWith("\r\n\tOff normally on <TS>\r\n"));
}

TEST(MailCallWatchingCarrier, ADroppedLineAtAnyPromptSavesNothing) {
  // What comes before the drop, as (wait for, type) pairs after "E".
  using Steps = std::vector<std::pair<std::string, std::string>>;
  // Chooses public mail, enters one line and ends the text, which leads to the editor prompt where
  // the longer cases go on.
  const Steps kText = {{"Select One : ", "U\r"}, {" 1[", "some text\r"}, {" 2[", "\r"}};
  auto with_text = [&](Steps more) {
    Steps s = kText;
    s.insert(s.end(), more.begin(), more.end());
    return s;
  };
  // The last pair of a case is where the line drops. An empty second string means the prompt is
  // awaited and nothing typed; "half a li" has no "\r", so the drop falls in the middle of a line.
  const std::pair<const char*, Steps> cases[] = {
      {"the kind menu", {{"Select One : ", ""}}},
      {"the recipient", {{"Select One : ", "P\r"}, {"Send message to : ", ""}}},
      {"the first line", {{"Select One : ", "U\r"}, {" 1[", "half a li"}}},
      {"the second line", {{"Select One : ", "U\r"}, {" 1[", "first\r"}, {" 2[", "sec"}}},
      {"the editor prompt", with_text({{kEditorPrompt, ""}})},
      {"the line to delete", with_text({{kEditorPrompt, "D\r"}, {"delete : ", ""}})},
      {"the delete question", with_text({{kEditorPrompt, "D\r"}, {"delete : ", "1\r"}, {"{N}) ", ""}})},
      {"the line to edit", with_text({{kEditorPrompt, "E\r"}, {"edit : ", ""}})},
      {"the search string", with_text({{kEditorPrompt, "E\r"}, {"edit : ", "1\r"}, {"replaced : ", ""}})},
      {"the replacement", with_text({{kEditorPrompt, "E\r"}, {"edit : ", "1\r"}, {"replaced : ", "t\r"},
                                     {"string : ", ""}})},
      {"the line to insert after", with_text({{kEditorPrompt, "I\r"}, {"line #", ""}})},
      {"the inserted line", with_text({{kEditorPrompt, "I\r"}, {"line #", "1\r"}, {" 2[", "half"}})},
  };
  for (const auto& [name, steps] : cases) {
    SCOPED_TRACE(name);
    // The extra configuration line turns on carrier watching, which the host needs here to notice
    // the drop while it waits at a prompt.
    CallScript call("CARRIER:Y\n");
    SimCaller& c = call.logon("alice smith apw").type("E\r");
    for (const auto& [wait_for, typed] : steps) {
      c.expect(wait_for);
      if (!typed.empty()) c.type(typed);
    }
    // The pause lets the host take in the last characters and settle at the prompt before the
    // carrier goes.
    c.wait(500).drop_carrier();
    call.host.call();
    EXPECT_TRUE(call.host.caller().done());
    EXPECT_FALSE(call.host.caller().failed());
    // The public file, the comments and the personal files of the caller and of Bob: text typed
    // before the drop must not end up in any of them.
    for (const char* f : {"PUBLIC.CV", "ALICESMI.CV", "COMMENTS.CV", "BOBJONES.CV"}) {
      EXPECT_FALSE(std::filesystem::exists(call.host.root / f)) << f;
    }
    // Back at the waiting loop with one whole block in the log.
    EXPECT_EQ(call.host.log_masked(), "\r\nALICE SMITH on at 2400 on <TS>\r\n\tOff abnormally on <TS>\r\n");
    EXPECT_FALSE(call.host.sim.modem.online());
  }
}

}  // namespace
