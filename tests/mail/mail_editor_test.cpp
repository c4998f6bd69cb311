// The editor prompt after the text is typed: D, E, I, L, S and A on a
// message already in the line buffers, and saving.

#include "mail/mail_editor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "mail/mail_fixture.h"
#include "mail/mail_prompts.h"

namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

// Compared character for character, trailing blank included, both as the text the scripted caller
// waits for and as part of the expected output.
const std::string kPrompt = "    [S]ave, [A]bort, [L]ist, [I]nsert / [E]dit / [D]elete line? : ";

struct MailEditor : testing::Test {
  explicit MailEditor(const std::string& extra = "") : m(kAlice, extra) {
    // The saved FROM line carries the date, so the wall clock is held still;
    // SaveAppendsAfterTheMessagesBefore spells out the result as Fri Aug 06 14:05:09 1993.
    m.host.sim.clock.hold_wall(WallTime{1993, 8, 6, 14, 5, 9, 5});
  }
  // The message lines; returns the index of the last.
  std::int16_t message(const std::vector<std::string>& lines) {
    // Several tests call this more than once on one host. Without the clearing, lines of a longer
    // earlier message would stay behind the new one, where the checks expect empty buffers.
    for (auto& l : m.host.hs.lines) l.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) (void)m.host.hs.lines[i].assign(lines[i]);
    // Five lines give 4. The editor takes this index from 0, while the caller sees and types line
    // numbers from 1.
    return static_cast<std::int16_t>(lines.size()) - 1;
  }
  std::vector<std::string> lines(std::size_t n) const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(m.host.hs.lines[i].str());
    return out;
  }
  // The prompt answered with each step in turn (each after the text it
  // waits for), then A unless the steps end the editor themselves.
  bool edit(std::int16_t last, const std::vector<std::pair<std::string, std::string>>& steps,
            MailTarget target = {MailKind::kPublic, -1}) {
    // The whole script is queued before the editor starts, because mail_edit_and_save returns only
    // when the editing is over. Nothing is added after the last step, so a test that wants to
    // leave with A lists that step itself.
    for (const auto& [wait_for, typed] : steps) m.caller().expect(wait_for).type(typed);
    // Marking the output here keeps the prompts of an earlier edit() on the same host out of got.
    from = m.host.mark();
    bool saved = mail_edit_and_save(m.host.hs, target, last);
    got = m.host.received_from(from);
    return saved;
  }
  MailHost m;
  std::size_t from = 0;
  std::string got;
};

const std::vector<std::string> kFive = {"one", "two", "three", "four", "five"};

// The script ends with Y and has no A: with no line left the editor returns by itself. The
// comparison covers the whole output, so a further prompt after the Y would fail it.
TEST_F(MailEditor, DeletingTheOnlyLineAbandonsTheMessage) {
  EXPECT_FALSE(edit(message({"only"}), {{kPrompt, "d\r"}, {"delete : ", "1\r"}, {"? ([Y]/{N}) ", "Y\r"}}));
  EXPECT_EQ(got, "\r\n\r\n" + kPrompt + "d\r\n\r\nMessage line number to delete : 1\r\n\r\n" +
                     " Delete line #1? ([Y]/{N}) Y\r\n\r\n");
  EXPECT_FALSE(std::filesystem::exists(m.host.root / "PUBLIC.CV"));
}

TEST_F(MailEditor, DeleteLineNumbers) {
  struct Case {
    std::string typed;
    bool asked;  // the number is a line of the message
  };
  // Two characters are read; the number is taken as atoi would.
  const Case cases[] = {{"0", false}, {"21", false}, {"-1", false}, {"x", false}, {"6", false},
                        {"1x", true}, {"99999999999", false}, {"5", true}, {"", false}, {" 2", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::int16_t last = message(kFive);
    std::vector<std::pair<std::string, std::string>> steps = {{kPrompt, "D\r"}, {"delete : ", c.typed + "\r"}};
    // The confirmation comes only for a number inside the message. A step for it in the other
    // cases would wait for text that never arrives and hold up the A behind it.
    if (c.asked) steps.push_back({"? ([Y]/{N}) ", "n\r"});
    steps.push_back({kPrompt, "A\r"});
    EXPECT_FALSE(edit(last, steps));
    EXPECT_EQ(got.find("Delete line #") != std::string::npos, c.asked);
    EXPECT_EQ(lines(5), kFive) << "N and numbers outside the message change nothing";
    // A finished script shows that each expected prompt really appeared, which the returned false
    // alone would not.
    EXPECT_TRUE(m.caller().done());
  }
}

TEST_F(MailEditor, DeleteMovesTheLinesAfterItUp) {
  EXPECT_FALSE(edit(message(kFive), {{kPrompt, "D\r"}, {"delete : ", "2\r"}, {"? ([Y]/{N}) ", "y\r"},
                                     {kPrompt, "L\r"}, {kPrompt, "A\r"}}));
  EXPECT_THAT(got, HasSubstr("Your Public message :\r\n\n 1[one\r\n 2[three\r\n 3[four\r\n 4[five\r\n\r\n"));
  // Reads one line past the new end: four lines remain, and the fifth buffer must be emptied, not
  // left with a second "five".
  EXPECT_EQ(lines(5), (std::vector<std::string>{"one", "three", "four", "five", ""}));
}

TEST_F(MailEditor, ReplaceAString) {
  const std::string s69(69, 'a');
  struct Case {
    const char* name;
    std::string line;
    std::string search;
    std::string replacement;
    std::string after;
    bool shown;  // the new line shown again
  };
  // The limit is 70 characters. X and 68 b's with X replaced by 123 would make 71, so the last b
  // goes. With 60 b's, 15 r's and 9 c's the limit falls inside the replacement, and 60 + 9 = 69
  // characters stay.
  const Case cases[] = {
      {"the first occurrence only", "cat and cat", "cat", "dog", "dog and cat", true},
      {"case counts", "Cat and cat", "CAT", "dog", "Cat and cat", false},
      {"an empty search changes nothing", "cat", "", "dog", "cat", false},
      {"an empty replacement changes nothing", "cat", "cat", "", "cat", false},
      {"longer, within 70", std::string(60, 'b') + "X", "X", "12345", std::string(60, 'b') + "12345", true},
      {"the text after the replacement is cut at 70", "X" + std::string(68, 'b'), "X", "123",
       "123" + std::string(67, 'b'), true},
      {"a cut inside the replacement keeps 69, unshown", std::string(60, 'b') + "X" + std::string(9, 'c'), "X",
       std::string(15, 'r'), std::string(60, 'b') + std::string(9, 'r'), false},
      {"a 40-character replacement", "X", "X", std::string(40, 'r'), std::string(40, 'r'), true},
      {"a replacement after column 69 is cut at 70", std::string(69, 'b') + "X", "X", "12",
       std::string(69, 'b') + "1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int16_t last = message({"first", c.line});
    std::vector<std::pair<std::string, std::string>> steps = {
        {kPrompt, "e\r"}, {"edit : ", "2\r"}, {"replaced : ", c.search + "\r"}};
    // An empty search string returns to the prompt at once, so the question for the replacement
    // must not be scripted then.
    if (!c.search.empty()) steps.push_back({"replacement string : ", c.replacement + "\r"});
    steps.push_back({kPrompt, "A\r"});
    EXPECT_FALSE(edit(last, steps));
    EXPECT_EQ(m.host.hs.lines[1].str(), c.after);
    EXPECT_LE(m.host.hs.lines[1].size(), 70u);
    EXPECT_EQ(got.find(" 2[" + c.line) != std::string::npos, true);
    // The line is also shown before the change. When nothing changed, that first showing could
    // match the new text too, so the comparison of after with line keeps it from counting as a
    // second one.
    EXPECT_EQ(got.find(" 2[" + c.after + "\r\n\r\n") != std::string::npos && c.after != c.line, c.shown);
    EXPECT_TRUE(m.caller().done());
  }
}

// The replacement is asked for before the search is made, so the caller answers both questions
// even when the string is not in the line.
TEST_F(MailEditor, ASearchStringThatIsNotThere) {
  EXPECT_FALSE(edit(message({"hello"}), {{kPrompt, "E\r"}, {"edit : ", "1\r"}, {"replaced : ", "bye\r"},
                                         {"replacement string : ", "x\r"}, {kPrompt, "a\r"}}));
  EXPECT_THAT(got, HasSubstr("\tSource string not found!\r\n\a"));
}

TEST_F(MailEditor, InsertAfterLine3Of5) {
  EXPECT_FALSE(edit(message(kFive), {{kPrompt, "I\r"}, {"after line #", "3\r"}, {" 4[", "new four\r"},
                                     {kPrompt, "A\r"}}));
  EXPECT_EQ(lines(6), (std::vector<std::string>{"one", "two", "three", "new four", "four", "five"}));
  EXPECT_THAT(got, HasSubstr("   Insert line after line #3\r\n\r\n" + std::string(kMailRuler) + "\r\n 3[three\r\n"
                             " 4[new four\r\n\r\n\r\n"));
}

TEST_F(MailEditor, InsertNothing) {
  for (const char* n : {"0\r", "6\r", "x\r"}) {
    EXPECT_FALSE(edit(message(kFive), {{kPrompt, "I\r"}, {"after line #", n}, {kPrompt, "A\r"}}));
    EXPECT_THAT(got, Not(HasSubstr("[....")));
  }
  EXPECT_FALSE(edit(message(kFive), {{kPrompt, "I\r"}, {"after line #", "5\r"}, {" 6[", "\r"}, {kPrompt, "L\r"},
                                     {kPrompt, "A\r"}}));
  // The entry prompt has already put " 6[" into the output, so only the part from the listing's
  // heading on is searched.
  EXPECT_THAT(got.substr(got.find("Your Public message")), Not(HasSubstr(" 6[")));
  EXPECT_EQ(lines(6), (std::vector<std::string>{"one", "two", "three", "four", "five", ""}));
}

// The refusal comes before any line number is asked for: the script goes from i straight to the
// next prompt.
TEST_F(MailEditor, ATwentyLineMessageTakesNoInsert) {
  std::vector<std::string> twenty;
  for (int i = 1; i <= 20; ++i) twenty.push_back("line " + std::to_string(i));
  EXPECT_FALSE(edit(message(twenty), {{kPrompt, "i\r"}, {kPrompt, "A\r"}}));
  EXPECT_THAT(got, HasSubstr("i\r\n\r\n\r\n\a\t\tMessage at maximum line count!\r\n\r\n" + kPrompt));
}

// The same two lines are listed under different targets; only the heading changes, with the
// recipient's name taken from the user index in the target.
TEST_F(MailEditor, ListingByKind) {
  std::int16_t last = message({"hi", "there"});
  EXPECT_FALSE(edit(last, {{kPrompt, "l\r"}, {kPrompt, "A\r"}}, {MailKind::kPersonal, kBob}));
  EXPECT_THAT(got, HasSubstr("l\r\n\r\n\r\n\r\n Your message to Bob Jones :\r\n\n 1[hi\r\n 2[there\r\n\r\n" + kPrompt));
  EXPECT_FALSE(edit(last, {{kPrompt, "l\r"}, {kPrompt, "A\r"}}, {MailKind::kComments, -1}));
  EXPECT_THAT(got, HasSubstr("Your SysOp comment :\r\n\n"));
}

TEST_F(MailEditor, SaveAppendsAfterTheMessagesBefore) {
  const std::string before = mail_message("Bob Jones", {"earlier"});
  m.host.write_file("PUBLIC.CV", before);
  EXPECT_TRUE(edit(message({"Hello all,", "  two spaces kept "}), {{kPrompt, "s\r"}}));
  EXPECT_EQ(m.host.read_file("PUBLIC.CV"),
            before + "FROM: Alice Smith on Fri Aug 06 14:05:09 1993\r\n\r\n\r\nHello all,\r\n  two spaces kept \r\n.\r\n");
  EXPECT_EQ(got, "\r\n\r\n" + kPrompt + "s\r\n\r\n");
  // Personal mail goes to the recipient's file, made with its DOS name.
  EXPECT_TRUE(edit(message({"hi Bob"}), {{kPrompt, "S\r"}}, {MailKind::kPersonal, kBob}));
  EXPECT_EQ(m.host.read_file("BOBJONES.CV"), mail_message("Alice Smith", {"hi Bob"}));
}

// In the file a line holding only a period ends a message, so the inserted "." would cut this one
// short if stored as it is. Replacing x in "x.y" gives "..y", stored as " ..y"; a period further
// along the line needs no blank.
TEST_F(MailEditor, ALineBegunWithAPeriodIsStoredWithABlankBeforeIt) {
  // However the line came to begin with one: typed, inserted, or made so
  // by a replacement; a full line grows to 71 characters in the file.
  const std::string full = "." + std::string(69, 'f');
  EXPECT_TRUE(edit(message({"x.y", full, "a . in the middle"}),
                   {{kPrompt, "I\r"}, {"after line #", "1\r"}, {" 2[", ".\r"},
                    {kPrompt, "E\r"}, {"edit : ", "1\r"}, {"replaced : ", "x\r"}, {"replacement string : ", ".\r"},
                    {kPrompt, "S\r"}}));
  EXPECT_EQ(m.host.read_file("PUBLIC.CV"),
            mail_message("Alice Smith", {" ..y", " .", " " + full, "a . in the middle"}));
}

// The old end mark is overwritten, not kept between the messages, where a DOS text reader would
// stop and miss the new one.
TEST_F(MailEditor, AFileEndingInCtrlZTakesTheNextMessageAfterIt) {
  m.host.write_file("PUBLIC.CV", mail_message("Bob Jones", {"old"}) + "\x1a");
  EXPECT_TRUE(edit(message({"new"}), {{kPrompt, "S\r"}}));
  EXPECT_EQ(m.host.read_file("PUBLIC.CV"), mail_message("Bob Jones", {"old"}) + mail_message("Alice Smith", {"new"}));
}

TEST_F(MailEditor, AFileThatCannotBeOpenedIsReportedAndTheCallerMayAbort) {
  // A directory under the mail file's name makes the open fail whatever rights the test runs with.
  std::filesystem::create_directories(m.host.root / "PUBLIC.CV");
  EXPECT_FALSE(edit(message({"text"}), {{kPrompt, "S\r"}, {kPrompt, "A\r"}}));
  EXPECT_THAT(got, HasSubstr("S\r\n\r\n\r\n\r\n\a\t\t >>> Error opening mailfile! <<<\r\n\r\n" + kPrompt + "A\r\n\r\n"));
}

// The file size limit stands in for a full disk: the write fails part way.
struct FileSizeLimit {
  explicit FileSizeLimit(rlim_t bytes) {
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error the editor can report, so this has to come before the limit is set.
    old_handler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit lim = old;
    // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft
    // limit again without special rights.
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    // The limit applies to every file the process writes, so tests keep this object in a narrow
    // block and read the results after it. The limit goes back first, while the signal is still
    // ignored.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
  }
  rlimit old{};
  void (*old_handler)(int) = nullptr;
};

TEST_F(MailEditor, AFailedWriteIsReportedAndLeavesTheFileAsItWas) {
  const std::string before = mail_message("Bob Jones", {"earlier"});
  m.host.write_file("PUBLIC.CV", before);
  {
    // Leaves room for 20 bytes of the new message, so part of it can reach the file before the
    // write fails and has to be taken off again.
    FileSizeLimit limit(before.size() + 20);
    EXPECT_FALSE(edit(message({std::string(60, 'x'), "more"}), {{kPrompt, "S\r"}, {kPrompt, "A\r"}}));
  }
  EXPECT_THAT(got, HasSubstr("\a\t\t >>> Error writing mailfile! <<<\r\n\r\n" + kPrompt));
  EXPECT_THAT(got, Not(HasSubstr("opening")));
  EXPECT_EQ(m.host.read_file("PUBLIC.CV"), before);
  // A retry once there is room saves it whole.
  EXPECT_TRUE(edit(message({"retry"}), {{kPrompt, "S\r"}}));
  EXPECT_EQ(m.host.read_file("PUBLIC.CV"), before + mail_message("Alice Smith", {"retry"}));
}

TEST_F(MailEditor, AFailedWriteToANewFileLeavesNoFile) {
  {
    // Ten bytes are fewer than the FROM line needs. As the file did not exist before, undoing the
    // write means removing it, not leaving it empty.
    FileSizeLimit limit(10);
    EXPECT_FALSE(edit(message({"text"}), {{kPrompt, "S\r"}, {kPrompt, "A\r"}}));
  }
  EXPECT_THAT(got, HasSubstr(">>> Error writing mailfile! <<<"));
  EXPECT_FALSE(std::filesystem::exists(m.host.root / "PUBLIC.CV"));
}

struct MailEditorWatchingCarrier : MailEditor {
  MailEditorWatchingCarrier() : MailEditor("CARRIER:Y\n") {}
};

TEST_F(MailEditorWatchingCarrier, ADroppedLineAtAnyPromptSavesNothing) {
  // Each script stops at a different question, and the carrier drops while the editor waits for
  // that answer.
  const std::vector<std::vector<std::pair<std::string, std::string>>> before_drop = {
      {},
      {{kPrompt, "D\r"}},
      {{kPrompt, "D\r"}, {"delete : ", "1\r"}},
      {{kPrompt, "E\r"}},
      {{kPrompt, "E\r"}, {"edit : ", "1\r"}},
      {{kPrompt, "E\r"}, {"edit : ", "1\r"}, {"replaced : ", "a\r"}},
      {{kPrompt, "I\r"}},
      {{kPrompt, "I\r"}, {"after line #", "1\r"}},
  };
  for (const auto& steps : before_drop) {
    SCOPED_TRACE(steps.size());
    SimSession& host = m.host;
    std::int16_t last = message({"a line"});
    for (const auto& [wait_for, typed] : steps) m.caller().expect(wait_for).type(typed);
    m.caller().wait(1000).drop_carrier();
    std::int64_t start = host.sim.now();
    EXPECT_FALSE(mail_edit_and_save(host.hs, {MailKind::kPublic, -1}, last));
    // Silence alone takes a minute to end the editor, so a return within 30 seconds can only come
    // from the lost carrier.
    EXPECT_LT(host.sim.now() - start, 30000) << "left at once, not after the time-out";
    EXPECT_FALSE(std::filesystem::exists(host.root / "PUBLIC.CV"));
    // The next round calls again.
    host.answer();
    host.hs.session.current_user = kAlice;
  }
}

TEST_F(MailEditor, SilenceAtThePromptAbandonsAfterAMinute) {
  std::int64_t start = m.host.sim.now();
  EXPECT_FALSE(edit(message({"a line"}), {}));
  EXPECT_GE(m.host.sim.now() - start, 60000);
  EXPECT_FALSE(std::filesystem::exists(m.host.root / "PUBLIC.CV"));
}

// One sign is accepted and reading stops at the first character that is no digit, so "--1" gives
// 0. A number too long for the type ends at 1000000000 instead of overflowing.
TEST(MailNumber, AsTheHostAlwaysReadOne) {
  const std::pair<const char*, long> cases[] = {{"0", 0},   {"21", 21}, {"-1", -1}, {"x", 0},  {"1x", 1},
                                                {" 7", 7},  {"+3", 3},  {"", 0},    {"--1", 0},
                                                {"99999999999999999999999", 1000000000L}};
  for (const auto& [text, n] : cases) EXPECT_EQ(mail_number(text), n) << text;
}

}  // namespace
