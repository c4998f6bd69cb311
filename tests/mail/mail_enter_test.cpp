// The E command up to the text entry: the kind, the levels and the
// recipient.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "mail/mail.h"
#include "mail/mail_editor.h"
#include "mail/mail_fixture.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// Puts the recipient question and the opening of the E command to a simulated host and compares
// what the caller receives. The Recipient fixture calls mail_choose_recipient directly and keeps
// its result and its output; the MailEnter tests go through mail_enter with the command line
// already in place. Answers come from a script on the simulated caller, so expect and type must be
// queued before the call that asks.
const std::string kSendTo = "\r\n\tSend message to : ";

struct Recipient : testing::Test {
  // An empty string queues no script, so the caller stays silent; a bare Enter has to be passed as
  // "\r". The mark limits got to the output of this one question.
  std::int16_t choose(const std::string& typed) {
    if (!typed.empty()) m.caller().expect("Send message to : ").type(typed);
    from = m.host.mark();
    std::int16_t r = mail_choose_recipient(m.host.hs, first, last);
    got = m.host.received_from(from);
    return r;
  }
  // One more account, as the configuration would hold it.
  void add_account(const std::string& first_name, const std::string& last_name, const std::string& mail_name) {
    // Takes the next free slot. The configuration fills slots 0 to 2, so the first account added
    // gets index 3 and the second 4.
    UserAccount& u = m.host.hs.tables.users[static_cast<std::size_t>(m.host.hs.tables.user_count++)];
    (void)u.first_name.assign(first_name);
    (void)u.last_name.assign(last_name);
    (void)u.mail_name.assign(mail_name);
    u.level = 5;
  }
  MailHost m;
  BoundedText<15> first;
  BoundedText<30> last;
  std::size_t from = 0;
  std::string got;
};

TEST_F(Recipient, Answers) {
  struct Case {
    const char* name;
    std::string typed;
    // The account's index, -1 when no account has the name, or -2 when the answer holds no word at
    // all.
    std::int16_t result;
  };
  const Case cases[] = {
      {"case does not matter", "alice SMITH\r", kAlice},
      {"words after the last name are not looked at", "Ann  Sysop and more\r", kAnn},
      {"separators around the words", " ,bob.jones!\r", kBob},
      {"one word finds no account", "alice\r", -1},
      {"empty", "\r", -2},
      {"no letters or digits", " ,.;\r", -2},
      {"48 characters of one word", std::string(60, 'w') + "\r", -1},
      {"a first name one longer than the field", "Abcdefghijklmnop Smith\r", -1},
      {"a last name one longer than the field", "Zed " + std::string(31, 'q') + "\r", -1},
      {"names as long as the fields", "abcdefghijklmno " + std::string(30, 'Q') + "\r", 4},
  };
  // Both first names fill the 15-character field and differ in the last name, so a match on the
  // first name alone would not reliably give 4. The 16-letter name in the table would match
  // account 3 if it were cut to 15; the case wants -1.
  add_account("Abcdefghijklmno", "Smith", "AbcdeSmi");
  add_account("Abcdefghijklmno", std::string(30, 'q'), "Abcdeqqq");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose(c.typed), c.result);
    EXPECT_LE(first.size(), 15u);
    EXPECT_LE(last.size(), 30u);
    // Drops the final "\r" and applies the input limit of 48: 60 w's leave 48 on the screen. The
    // subtraction needs a typed string that is not empty.
    const std::string answer = c.typed.substr(0, std::min<std::size_t>(48, c.typed.size() - 1));
    if (c.result == -1) {
      // The whole answer as typed (a full field keeps overwriting its last
      // character on the screen).
      EXPECT_THAT(got, testing::StartsWith(kSendTo + answer));
      EXPECT_THAT(got, testing::EndsWith("\r\n\r\n\r\n\a\tSorry! Could not find " + answer + "\r\n\r\n"));
    } else {
      // A found account and an empty answer look alike to the caller; the return value alone tells
      // them apart.
      EXPECT_EQ(got, kSendTo + answer + "\r\n");
    }
  }
}

TEST_F(Recipient, TheLastOfTwoAccountsWithTheNameWins) {
  // Differs from account 0 in case alone, so both match and the higher index is expected.
  add_account("ALICE", "smith", "ALICES2");
  EXPECT_EQ(choose("Alice Smith\r"), 3);
}

TEST_F(Recipient, SilenceOrALocalEmptyAnswerIsNoRecipient) {
  std::int64_t start = m.host.sim.now();
  // With no script the question must run at least a minute of simulated time. Silence gives -1
  // like an unknown name, but without the apology.
  EXPECT_EQ(choose(""), -1);
  EXPECT_GE(m.host.sim.now() - start, 60000);
  EXPECT_THAT(got, Not(HasSubstr("Could not find")));
  m.host.hs.session.local_mode = 1;
  // In local mode the answer comes from the host's keyboard. A bare Enter gives -1 here, where a
  // remote caller's gives -2.
  m.host.keyboard().expect("Send message to : ").type("\r");
  EXPECT_EQ(choose(""), -1);
  EXPECT_THAT(got, Not(HasSubstr("Could not find")));
}

TEST(MailEnter, KindsThatNeverReachTheEditor) {
  const std::string menu =
      "\r\n\r\n                Select a mail message type :\r\n\r\n"
      "                       [P]ersonal mail (private)\r\n"
      "                       p[U]blic mail\r\n"
      "                       [C]omment to the SysOp\r\n\r\n"
      "                       Select One : ";
  struct Case {
    const char* name;
    std::int16_t account;
    std::string line;
    std::string typed;  // at the menu or the recipient question
    std::string said;
  };
  const Case cases[] = {
      {"E U below the public level", kBob, "E U", "",
       "\r\n\r\n\r\n\a\tSorry! Insufficient security to leave a public message.\r\n"},
      {"E P below the private level", kBob, "e p", "",
       "\r\n\r\n\r\n\a\tSorry! Insufficient security to leave a private message.\r\n"},
      {"E P to nobody", kAlice, "E P", "nobody here\r",
       "\r\n\r\n" + kSendTo + "nobody here\r\n\r\n\r\n\a\tSorry! Could not find nobody here\r\n\r\n"},
      {"E P with an empty answer", kAlice, "E P", "\r", "\r\n\r\n" + kSendTo + "\r\n"},
      {"another kind", kAlice, "E Q", "", "\r\n\r\n"},
      {"an empty answer at the menu", kAlice, "E", "\r", "\r\n\r\n" + menu + "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra line follows PRIVATE:2 in the configuration and has to prevail: Bob's level 3
    // would pass 2 but is below 4.
    MailHost m(c.account, "PRIVATE:4\n");
    // Both the menu and the recipient question end in " : ", so one pattern serves either.
    if (!c.typed.empty()) m.caller().expect(" : ").type(c.typed);
    EXPECT_EQ(m.run(c.line, [](HostState& hs) { mail_enter(hs, 0); }), c.said);
    // The command line must be used up even when the command is refused, or its rest would answer
    // the next prompt.
    EXPECT_TRUE(m.host.hs.response.empty());
    EXPECT_TRUE(m.caller().done());
  }
}

TEST(MailEnter, TheRefusalWaitsOutsideExpertMode) {
  MailHost m(kBob);
  m.host.hs.session.expert_mode = 0;
  m.caller().expect("Continue...").type("\r");
  EXPECT_THAT(m.run("E U", [](HostState& hs) { mail_enter(hs, 0); }),
              testing::EndsWith("public message.\r\n\t\tPress <ENTER> to Continue...\r\n\r\n"));
}

TEST(MailEnter, TheInstructionsAndTheRuler) {
  MailHost m;
  std::string got = m.run("E C", [](HostState& hs) { mail_enter(hs, 0); });
  EXPECT_THAT(got, testing::StartsWith(
                       "\r\n\r\n\r\n\r\n"
                       "      Enter the text of your message (20 lines maximum). Your input\r\n"
                       "      will automatically wrap to the next line. Enter a blank line\r\n"
                       "      when finished. DO NOT enter a period in the first column.\r\n\r\n\r\n"
                       "  [....+....|....+....|....+....|....+....|....+....|....+....|....+....|]\r\n"));
  // Two columns of indent, a bracket, 70 text columns and a bracket make 74. The indent and
  // bracket are as wide as a line prompt such as " 1[", so the ruler stands exactly over the text.
  EXPECT_EQ(kMailRuler.size(), 2u + 1 + 70 + 1);
}

}  // namespace
