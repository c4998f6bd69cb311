/*
 * Runs the logon against scripted callers on a simulated host and checks three things: the result,
 * which is the account's index or a negative code, the text the caller saw, and what was logged. A
 * script is queued before the logon starts, and its steps wait for their prompts, so their order
 * is the order in which the prompts must come. A failed logon closes its log entry into
 * CORVALEN.LOG, while a successful one leaves it open in CORVALEN.TMP. Delays are measured on the
 * simulation's clock.
 */
#include "services/logon.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/serial_port.h"
#include "machine/keyboard.h"
#include "sim/sim_session.h"
#include "state/host_state.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// The accounts have indexes 0, 1 and 2, and a successful logon returns the index. The second has a
// password with punctuation. The third has a first name of 15 letters, the length at which a
// longer chained name is cut in the log.
const std::string kUsers =
    "USER:JOHN SMITH SECRET 5\n"
    "USER:PAT PUNCT S3.CR 3\n"
    "USER:ABCDEFGHIJKLMNO LONGNAME PW 1\n";

const char kFirst[] = "    Enter First Name : ";
const char kLast[] = "    Enter Last Name  : ";
const char kPassword[] = "    Enter Password : ";

// One prompt to wait for and the answer to it.
struct Step {
  std::string expect;
  std::string type;  // empty: the caller goes silent
};

// A script with what it must lead to. The log is compared as a whole, so an unexpected entry fails
// the case as surely as a missing one.
struct LogonCase {
  const char* name;
  std::vector<Step> steps;
  std::int16_t result;
  std::vector<std::string> shown;      // each seen by the caller
  std::vector<std::string> not_shown;  // none seen
  std::string log;                     // CORVALEN.LOG, timestamps masked
};

// Two pairs are easily misread. S3.CR is accepted at its own prompt but fails when chained after
// the name. The 18-letter first name is logged cut to 15 letters, which then reads just like the
// third account, yet the logon must not match it: the account is not found and no password is
// asked for.
TEST(Logon, Cases) {
  const LogonCase cases[] = {
      {"names in lower case, each at its prompt",
       {{kFirst, "john\r"}, {kLast, "smith\r"}, {kPassword, "secret\r"}},
       0,
       {kLast, "******"},
       {},
       ""},
      {"blanks before each word and a comma between",
       {{kFirst, "  John,  Smith\r"}, {kPassword, "SECRET\r"}},
       0,
       {kPassword},
       {kLast},
       ""},
      {"everything chained on the first line",
       {{kFirst, "john smith secret\r"}},
       0,
       {},
       {kLast, kPassword},
       ""},
      {"a password with punctuation at its own prompt",
       {{kFirst, "pat punct\r"}, {kPassword, "s3.cr\r"}},
       1,
       {},
       {"Invalid Logon!!"},
       ""},
      {"a password with punctuation chained",
       {{kFirst, "pat punct s3.cr\r"}},
       -1,
       {"\r\n\r\n\t\tInvalid Logon!!\r\n\r\n"},
       {kPassword},
       "\r\nPAT PUNCT on at 2400 on <TS>\r\n\tPassword failure!\r\n"},
      {"empty lines show the welcome again, as often as the caller likes",
       {{kFirst, "\r"}, {"Welcome", ""}, {kFirst, "\r"}, {"Welcome", ""}, {kFirst, "john smith secret\r"}},
       0,
       {"Welcome to the test host"},
       {},
       ""},
      {"three letters then silence",
       {{kFirst, "abc"}},
       -1,
       {},
       {kLast},
       ""},
      {"silence at the last name",
       {{kFirst, "john\r"}, {kLast, ""}},
       -1,
       {},
       {kPassword},
       ""},
      {"an unknown name",
       {{kFirst, "nobody here\r"}},
       -1,
       {"\r\n\r\n\tSorry - you are not registered here!\r\n\r\n"},
       {kPassword},
       "\r\nNOBODY HERE on at 2400 on <TS>\r\n\tNo such user account!\r\n"},
      // The Backspace of today's terminals sends DEL.
      {"a typo in the password corrected with DEL",
       {{kFirst, "john smith\r"}, {kPassword, "secrex\x7ft\r"}},
       0,
       {"******\b \b*"},
       {"Invalid Logon!!"},
       ""},
      {"a wrong password, never logged",
       {{kFirst, "john smith\r"}, {kPassword, "guess\r"}},
       -1,
       {"Invalid Logon!!"},
       {},
       "\r\nJOHN SMITH on at 2400 on <TS>\r\n\tPassword failure!\r\n"},
      {"silence at the password",
       {{kFirst, "john smith\r"}, {kPassword, ""}},
       -1,
       {},
       {"Invalid Logon!!"},
       "\r\nJOHN SMITH on at 2400 on <TS>\r\n"},
      {"a chained name longer than its field is not cut into a match",
       {{kFirst, "abcdefghijklmnoXYZ longname pw\r"}},
       -1,
       {"not registered"},
       {},
       "\r\nABCDEFGHIJKLMNO LONGNAME on at 2400 on <TS>\r\n\tNo such user account!\r\n"},
      {"a chained password longer than its field",
       {{kFirst, "john smith secretsecret\r"}},
       -1,
       {"Invalid Logon!!"},
       {},
       "\r\nJOHN SMITH on at 2400 on <TS>\r\n\tPassword failure!\r\n"},
  };
  for (const LogonCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimSession host(sim_config(kUsers));
    // Written before the logon runs, because an empty first line makes the host show it.
    host.write_file("CORVALEN.WEL", "Welcome to the test host\r\n");
    host.answer();
    for (const Step& s : c.steps) {
      host.caller().expect(s.expect);
      // Without text the step just waits. As the last step this leaves the caller silent, and the
      // logon has to give up by itself.
      if (!s.type.empty()) host.caller().type(s.type);
    }
    EXPECT_EQ(logon(host.hs), c.result);
    // Checks that each prompt in the script really came; a logon that failed early could otherwise
    // return the right result.
    EXPECT_TRUE(host.caller().done());
    host.mark();
    for (const std::string& s : c.shown) EXPECT_THAT(host.received(), HasSubstr(s));
    for (const std::string& s : c.not_shown) EXPECT_THAT(host.received(), Not(HasSubstr(s)));
    // For the wrong password this comparison also shows that the guess appears nowhere in the log.
    EXPECT_EQ(host.log_masked(), c.log);
  }
}

TEST(Logon, ASuccessfulLogonOpensTheBlockItLeavesOpen) {
  SimSession host(sim_config(kUsers));
  host.answer();
  host.caller().expect(kFirst).type("john smith secret\r");
  EXPECT_EQ(logon(host.hs), 0);
  // The log stays empty during the call, and the entry waits in CORVALEN.TMP for what the caller
  // does next.
  EXPECT_EQ(host.log(), "");
  EXPECT_THAT(host.read_file("CORVALEN.TMP"), HasSubstr("\r\nJOHN SMITH on at 2400 on "));
}

TEST(Logon, NothingIsLoggedWithLoggingOff) {
  SimSession host(sim_config(kUsers, "LOG:N\n"));
  host.answer();
  // An unknown name normally leaves two lines in the log, so an empty log here is due to LOG:N.
  host.caller().expect(kFirst).type("nobody here\r");
  EXPECT_EQ(logon(host.hs), -1);
  EXPECT_EQ(host.log(), "");
  EXPECT_EQ(host.read_file("CORVALEN.TMP"), "");
}

TEST(Logon, TheLastOfSeveralMatchingAccountsDecides) {
  SimSession host(sim_config(kUsers));
  // Copies the first account and changes the password, so the name matches at index 0 and at index
  // 3. The password OTHER is accepted and 3 is returned, which shows that the later match is the
  // one compared.
  UserAccount twin = host.hs.tables.users[0];
  ASSERT_TRUE(twin.password.assign("OTHER"));
  host.hs.tables.users[3] = twin;
  // The count has to grow with the table, or the entry at index 3 would lie beyond the accounts in
  // use.
  host.hs.tables.user_count = 4;
  host.answer();
  host.caller().expect(kFirst).type("john smith other\r");
  EXPECT_EQ(logon(host.hs), 3);
}

TEST(Logon, ALostCarrierFailsWhenWatched) {
  SimSession host(sim_config(kUsers, "CARRIER:Y\n"));
  host.answer();
  // The line goes before the modem could say so.
  host.caller().expect(kFirst).type("jo").wait(2000).then([&host] { host.sim.line.set_carrier(false); });
  std::int64_t start = host.sim.now();
  EXPECT_EQ(logon(host.hs), -1);
  // Counts simulated milliseconds from before the call, so the limit of 10 seconds includes the
  // two-second wait.
  EXPECT_LT(host.sim.now() - start, 10000);
  EXPECT_EQ(host.log(), "");
}

// A caller who hangs up at a prompt: nothing at the name prompts, the logon
// entry alone at the password prompt. The modem's NO CARRIER after the drop
// is never taken for a name or a password.
TEST(Logon, AHangUpAtAPromptLogsOnlyWhatThePromptAllows) {
  // The prompt at which the caller hangs up, the answers that lead to it, and the log expected
  // afterwards.
  struct Case {
    const char* prompt;
    std::vector<Step> before;
    std::string log;
  };
  const Case cases[] = {
      {kFirst, {}, ""},
      {kLast, {{kFirst, "john\r"}}, ""},
      {kPassword, {{kFirst, "john smith\r"}}, "\r\nJOHN SMITH on at 2400 on <TS>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    SimSession host(sim_config(kUsers, "CARRIER:Y\n"));
    host.write_file("CORVALEN.WEL", "Welcome to the test host\r\n");
    host.answer();
    for (const Step& s : c.before) host.caller().expect(s.expect).type(s.type);
    // The line drops as soon as the prompt has been seen, before anything is typed at it.
    host.caller().expect(c.prompt).drop_carrier();
    EXPECT_EQ(logon(host.hs), kLogonFailed);
    EXPECT_TRUE(host.caller().done());
    EXPECT_EQ(host.log_masked(), c.log);
    // The entry made at the password prompt must have moved to the log, leaving no open block
    // behind.
    EXPECT_EQ(host.read_file("CORVALEN.TMP"), "");
    // An empty first line would bring up the welcome. Its absence shows that nothing received
    // after the drop was taken as a line.
    EXPECT_THAT(host.received(), Not(HasSubstr("Welcome to the test host")));
  }
}

// Bytes that never stop (one every half second) hold the logon's first drain
// no longer than its limit: the caller gets the first-name prompt.
TEST(Logon, ATricklingCallerStillGetsThePrompt) {
  SimSession host(sim_config(kUsers));
  host.answer();
  std::int64_t start = host.sim.now();
  // 480 bytes, half a second apart, last four minutes of simulated time. They are queued with
  // their times before the logon starts.
  for (int i = 0; i < 480; ++i) host.sim.line.send("z", start + 500 * i);
  // Stays -1 if the prompt does not come, which the check after the logon reports.
  std::int64_t prompted = -1;
  host.caller().expect(kFirst).then([&] { prompted = host.sim.now(); });
  logon(host.hs);
  ASSERT_GE(prompted, 0);
  // The extra 500 ms is the gap between two bytes, so the drain may end on the first byte after
  // its limit.
  EXPECT_LE(prompted - start, kDrainLimitMs + 500);
}

TEST(Logon, TheOperatorsF1CountsAsAnEmptyLine) {
  SimSession host(sim_config(kUsers));
  host.write_file("CORVALEN.WEL", "Welcome to the test host\r\n");
  host.answer();
  // The chat it opens ends on the next F1.
  host.keyboard().expect(kFirst).press_extended(pc_key::kF1).expect("SysOp Chat Active").press_extended(pc_key::kF1);
  // The caller's script runs beside the operator's. After the chat ends, the welcome and a second
  // first-name prompt must follow, just as after an empty line.
  host.caller().expect(kFirst).expect("SysOp Chat Ended").expect("Welcome to the test host").expect(kFirst)
      .type("john smith secret\r");
  EXPECT_EQ(logon(host.hs), 0);
}

// The same logon from the host's own keyboard. An empty line, which a remote caller may repeat,
// ends the host here, and so does a minute without a key.
TEST(Logon, Local) {
  struct Case {
    const char* name;
    std::string keys;  // empty: untouched
    std::int16_t result;
  };
  const Case cases[] = {
      {"RETURN alone ends the host", "\r", kLogonLocalEmpty},
      {"untouched for a minute ends the host", "", kLogonLocalEmpty},
      {"an account's name and password log on", "john smith secret\r", 0},
      {"a wrong password fails", "john smith nope\r", kLogonFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimSession host(sim_config(kUsers));
    // Local mode takes the place of answering a call, so no caller is involved.
    host.hs.session.local_mode = 1;
    // Drops what was sent while the host started, so the later check sees the logon's own output.
    host.sim.line.clear_sent();
    host.keyboard().expect(kFirst);
    if (!c.keys.empty()) host.keyboard().type(c.keys);
    EXPECT_EQ(logon(host.hs), c.result);
    EXPECT_EQ(host.sim.line.sent(), "");  // nothing goes to the modem
    if (c.result == kLogonFailed) {
      // A local entry reads "on locally" where a remote one gives the speed.
      EXPECT_EQ(host.log_masked(), "\r\nJOHN SMITH on locally on <TS>\r\n\tPassword failure!\r\n");
    }
  }
}

}  // namespace
