/*
 * Runs whole calls against a simulated host and checks what each leaves behind: the log, the end
 * and error flags, the modem's command list, the line speed and the session state. A test builds a
 * SimSession from configuration text, queues a script of expected prompts and typed answers for
 * the remote caller or the local keyboard, and then lets call() or local() play it. Lambdas queued
 * with then() run in the middle of that call, so they can change files, session state or the modem
 * while the host is at a known prompt. Times are read from the simulator's clock, which is why
 * waits of minutes can be bounded exactly. Several tests reuse one host for further calls, so
 * state and log carry over from one script to the next.
 */
#include "core/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include <regex>
#include <string>
#include <vector>

#include "core/session_commands.h"
#include "sim/sim_flood.h"
#include "sim/sim_session.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// The fields are first name, last name, password and level. The levels straddle the limit of 10 in
// kLevels: ANN reaches it, NINE misses it by one and JOHN is well below. The order matters too,
// because it gives an account its number.
const std::string kUsers =
    "USER:JOHN SMITH SECRET 5\n"
    "USER:ANN SYSOP BOSS 10\n"
    "USER:NINE LEVEL NINE 9\n";
// Puts QUIT and the warm boot W at the same level, so ANN SYSOP may do both and the other two
// accounts neither.
const std::string kLevels = "SYSOP:10\nBOOT:10\n";

// The tests mostly answer this prompt with the whole line "john smith secret", which supplies the
// last name and password as well, so those two prompts don't appear.
const char kFirst[] = "Enter First Name";
// Ends the full menu. The short prompt that X switches to reads "Select (? = Help): " and doesn't
// contain this text, so a script has to expect the other wording while expert mode is on.
const char kMenu[] = "Select : ";

// Every line of the log belongs to a block: an empty line, the logon line,
// then tab entries; the file ends with a line end.
void expect_well_formed_log(const std::string& log) {
  // The name part may hold blanks at its end: a caller who gives no last name is logged as "NOBODY
  // on at 2400", the first blank belonging to the name and the second to " on".
  static const std::regex logon("[A-Z0-9 ]* on (at [0-9]+|locally) on <TS>");
  static const std::regex entry("\t[^\r\n]*");
  // Replaces each time stamp with <TS> so that the line patterns don't depend on the clock. The
  // day must have two digits; a stamp with a blank-padded day would stay unmasked and the logon
  // line would then fail to match.
  std::string masked = std::regex_replace(
      log, std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} [0-9]{2} [0-9:]{8} [0-9]{4}"), "<TS>");
  // An empty log is well formed, since a caller can be gone before any block is written, for
  // instance at the first name.
  if (masked.empty()) return;
  // Guarantees that the splitting below loses nothing: text after the last line end would never
  // reach the list. A failed ASSERT leaves this helper but not the test that called it.
  ASSERT_TRUE(masked.size() >= 2 && masked.ends_with("\r\n")) << log;
  std::vector<std::string> lines;
  for (std::size_t from = 0, at; (at = masked.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(masked.substr(from, at - from));
  }
  // One pass of this loop takes a whole block. For the lines "", "JOHN SMITH on ...", "\tOff
  // normally ..." the index goes from 0 to the logon line at 1 and on to the entry at 2, and the
  // loop's own step then lands on 3, where the next block's empty line must be. A logon line
  // without entries is accepted.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i], "") << "a block starts with an empty line, line " << i << " of\n" << log;
    ASSERT_LT(i + 1, lines.size()) << log;
    ASSERT_TRUE(std::regex_match(lines[++i], logon)) << lines[i];
    // Looks one line ahead, so the index stops on the block's last entry and not on the empty line
    // that opens the next block.
    while (i + 1 < lines.size() && !lines[i + 1].empty()) {
      ++i;
      ASSERT_TRUE(std::regex_match(lines[i], entry)) << lines[i];
    }
  }
}

// Looks for the bare command "AT" among those sent since commands_before. The match is exact, so
// "ATA" or an initialisation string such as "ATE0V1" doesn't count as a restart. The caller must
// take commands_before from the list's size ahead of the call.
bool restarted_after_session(SimSession& host, std::size_t commands_before) {
  const std::vector<std::string>& c = host.sim.modem.commands();
  for (std::size_t i = commands_before; i < c.size(); ++i) {
    if (c[i] == "AT") return true;
  }
  return false;
}

TEST(Session, GoodbyeLogsOffNormallyAndRestartsTheModem) {
  SimSession host(sim_config(kUsers));
  host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).type("G\r").expect("comment").type("N\r");
  // Taken before call() so that commands already in the list can't pass for the restart.
  std::size_t before = host.sim.modem.commands().size();
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_EQ(host.log_masked(), "\r\nJOHN SMITH on at 2400 on <TS>\r\n\tOff normally on <TS>\r\n");
  EXPECT_FALSE(host.flags.end_request);
  EXPECT_FALSE(host.flags.startup_error);
  EXPECT_TRUE(restarted_after_session(host, before));
  // Checked apart from the restart, because a modem can accept commands again only when the
  // connection is really gone, and either step could fail alone.
  EXPECT_FALSE(host.sim.modem.online());
  EXPECT_TRUE(host.hs.response.empty());
  EXPECT_EQ(host.read_file("CORVALEN.TMP"), "");
}

// The bulletin appears by itself between logon and menu, and B brings it up again. Both times the
// caller must press Enter before the menu returns, so the script answers the pause twice.
TEST(Session, TheBulletinAfterLogonWaitsForEnter) {
  SimSession host(sim_config(kUsers));
  host.write_file("CORVALEN.BUL", "News of the day\r\n");
  host.caller().expect(kFirst).type("john smith secret\r").expect("News of the day\r\n\t\tPress <ENTER>")
      .type("\r").expect(kMenu).type("B\r").expect("News of the day").expect("<ENTER>").type("\r")
      .expect(kMenu).type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_FALSE(host.caller().failed());
}

// Each case runs on a fresh host, since an accepted QUIT ends it. The levels 10 and 9 test both
// sides of the limit, and the mixed-case "QuIt now" shows that case and trailing text don't
// matter.
TEST(Session, Quit) {
  struct Case {
    const char* name;
    std::string logon;
    std::string quit;
    bool ends_host;
  };
  const Case cases[] = {
      {"the operator level ends the host", "ann sysop boss\r", "quit\r", true},
      {"any case, anything after", "ann sysop boss\r", "QuIt now\r", true},
      {"level 9 only sees the menu again", "nine level nine\r", "QUIT\r", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimSession host(sim_config(kUsers, kLevels));
    host.caller().expect(kFirst).type(c.logon).expect(kMenu).type(c.quit);
    // An accepted QUIT still asks the comment question on its way out. A refused one returns to
    // the menu, so that caller has to leave with G.
    if (c.ends_host) {
      host.caller().expect("comment").type("N\r");
    } else {
      host.caller().expect(kMenu).type("G\r").expect("comment").type("N\r");
    }
    std::size_t before = host.sim.modem.commands().size();
    host.call();
    EXPECT_TRUE(host.caller().done());
    EXPECT_EQ(host.flags.end_request, c.ends_host);
    EXPECT_FALSE(host.flags.startup_error);
    // The expected block depends on who was on and how the call ended: the first two cases log ANN
    // SYSOP with the QUIT line, the third logs NINE LEVEL with an ordinary logoff.
    const std::string who = c.ends_host ? "ANN SYSOP" : "NINE LEVEL";
    const std::string off = c.ends_host ? "Corvalen execution stopped via QUIT" : "Off normally";
    EXPECT_EQ(host.log_masked(), "\r\n" + who + " on at 2400 on <TS>\r\n\t" + off + " on <TS>\r\n");
    // A host that ends does not restart its modem.
    EXPECT_EQ(restarted_after_session(host, before), !c.ends_host);
  }
}

// Answering the comment question with R takes the QUIT back. Nothing of it may outlast the return
// to the menu: the later G logs an ordinary logoff and the host goes on.
TEST(Session, QuitAnsweredWithReturnKeepsTheCaller) {
  SimSession host(sim_config(kUsers, kLevels));
  host.caller().expect(kFirst).type("ann sysop boss\r").expect(kMenu).type("quit\r").expect("comment")
      .type("R\r").expect(kMenu).type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_FALSE(host.flags.end_request);
  EXPECT_EQ(host.log_masked(), "\r\nANN SYSOP on at 2400 on <TS>\r\n\tOff normally on <TS>\r\n");
}

TEST(Session, TimeAndTimes) {
  SimSession host(sim_config(kUsers));
  host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).type("time\r")
      .expect("\r\n\r\n\tCurrent system time is : Wed Jun 15 10:00:").expect("<ENTER>").type("\r")
      .expect(kMenu).type("TIMES\r").expect(kMenu).type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  // Cuts the output at the echo of "TIMES", so the answer to the earlier command can't satisfy or
  // spoil the checks below. That command was typed as "time" in lower case, so its echo isn't
  // found by mistake.
  std::string after_times = host.received().substr(host.received().find("TIMES"));
  EXPECT_THAT(after_times, Not(HasSubstr("Current system time")));
  // TIMES is the T command, its argument what follows the second character.
  EXPECT_THAT(after_times, HasSubstr("ERROR!! MES not found!!"));
  // Must stop the test on a null result, because the next line dereferences what the lookup
  // returns.
  ASSERT_NE(session_command("time x"), nullptr);
  EXPECT_EQ(session_command("time x")->letter, 'T');
}

// Without CARRIER:Y the words NO CARRIER are what the host goes by, so they end the call whether
// the modem or the caller sent them. With the carrier watched they are an unknown command and
// bring the menu back.
TEST(Session, NoCarrier) {
  struct Case {
    const char* name;
    std::string extra;
    bool typed;  // the caller types it, or the modem says it on a real drop
    std::string log_end;
  };
  const Case cases[] = {
      {"typed, without carrier watch", "", true, "\tOff abnormally on <TS>\r\n"},
      {"the modem's own message after a drop", "", false, "\tOff abnormally on <TS>\r\n"},
      {"typed, with carrier watch it is no command", "CARRIER:Y\n", true, "\tOff normally on <TS>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimSession host(sim_config(kUsers, c.extra));
    host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu);
    if (c.typed) {
      host.caller().type("NO CARRIER\r");
    } else {
      host.caller().drop_carrier();
    }
    // A non-empty extra means the carrier is watched here, and in that case the call is still
    // running and has to be left with G.
    if (!c.extra.empty()) host.caller().expect(kMenu).type("G\r").expect("comment").type("N\r");
    host.call();
    EXPECT_TRUE(host.caller().done());
    EXPECT_EQ(host.log_masked(), "\r\nJOHN SMITH on at 2400 on <TS>\r\n" + c.log_end);
    // The line is still up when the caller types the words, so the received text can show that the
    // host left without asking its closing question.
    if (c.extra.empty() && c.typed) {
      EXPECT_THAT(host.received(), Not(HasSubstr("comment")));
    }
  }
}

// A silent caller passes two time-outs, the menu's and then the comment question's, which together
// take 180 to 200 simulated seconds. A dropped line that is being watched must cut this short.
TEST(Session, SilenceAtTheMenu) {
  struct Case {
    const char* name;
    std::string extra;
    bool drop;
    std::string log_end;
    std::int64_t min_ms, max_ms;  // from the menu to the end of the session
  };
  const Case cases[] = {
      {"carrier up: asleep after the menu's and the comment's time-outs", "CARRIER:Y\n", false,
       "\tFell asleep on <TS>\r\n", 180000, 200000},
      {"carrier not watched: asleep", "", false, "\tFell asleep on <TS>\r\n", 180000, 200000},
      {"line dropped, carrier watched: off abnormally at once", "CARRIER:Y\n", true,
       "\tOff abnormally on <TS>\r\n", 30000, 45000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimSession host(sim_config(kUsers, c.extra));
    std::int64_t menu_at = 0;
    // Notes the moment the menu was seen, so the logon isn't counted in the measured time. The
    // lambda runs inside call(), while menu_at is still in scope.
    host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).then([&] { menu_at = host.sim.now(); });
    // The drop comes 30 seconds into the silence, so the lower bound of 30000 is this wait itself
    // and the upper bound of 45000 leaves the host 15 seconds to notice, hang up and finish.
    if (c.drop) host.caller().wait(30000).drop_carrier();
    host.call();
    EXPECT_TRUE(host.caller().done());
    std::int64_t took = host.sim.now() - menu_at;
    // The empty string is part of any text, so this checks nothing for the dropped line. For the
    // other cases it requires the bell and the comment question after the menu's time-out.
    EXPECT_THAT(host.received(), HasSubstr(c.drop ? "" : "\r\n\a\r\n\r\n    Leave a comment"));
    EXPECT_EQ(host.log_masked(), "\r\nJOHN SMITH on at 2400 on <TS>\r\n" + c.log_end);
    EXPECT_GE(took, c.min_ms);
    EXPECT_LE(took, c.max_ms);
  }
}

// The 130-second wait falls after the menu's time-out but before the comment question's, so the
// caller can still answer. Both "r" and "R" lead back to the menu, while an empty answer leaves as
// N does.
TEST(Session, ADozingCallerAnsweringReturnCarriesOn) {
  SimSession host(sim_config(kUsers, "CARRIER:Y\n"));
  host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).wait(130000).expect("comment")
      .type("r\r").expect(kMenu).type("G\r").expect("comment").type("R\r").expect(kMenu).type("g\r")
      .expect("comment").type("\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_EQ(host.log_masked(), "\r\nJOHN SMITH on at 2400 on <TS>\r\n\tOff normally on <TS>\r\n");
}

// Four calls on one host: JOHN is refused the boot, ANN runs it, and two more callers show that
// the new user list is in force.
TEST(Session, WarmBootRereadsTheConfigurationForTheNextCaller) {
  SimSession host(sim_config(kUsers, kLevels));
  const std::string new_config = sim_config("USER:NEW CALLER FRESH 2\nUSER:ANN SYSOP BOSS 10\n", kLevels);
  // Below the boot level W does nothing.
  host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).type("W\r").expect(kMenu).type("X\r")
      .expect("Select (? = Help): ").type("G\r").expect("comment").type("N\r");
  host.call();
  // Still the three accounts of kUsers, so JOHN's W at level 5 read nothing.
  EXPECT_EQ(host.hs.tables.user_count, 3);
  EXPECT_EQ(host.hs.session.expert_mode, 1);  // the waiting loop clears it for the next call

  // The new file is written while ANN is at the menu, so the tables in memory are still the old
  // ones and her W is what brings it in. Setting expert_mode by hand gives the boot something to
  // clear.
  host.caller().expect(kFirst).type("ann sysop boss\r").expect(kMenu).then([&] {
    host.write_file("CORVALEN.CFG", new_config);
    host.hs.session.expert_mode = 1;
  });
  host.caller().type("w\r").expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_FALSE(host.flags.end_request);
  EXPECT_FALSE(host.flags.startup_error);
  EXPECT_EQ(host.hs.tables.user_count, 2);
  EXPECT_EQ(host.hs.session.expert_mode, 0);
  EXPECT_EQ(host.hs.session.warm_boot_requested, 0);
  // The second call's block stands ahead of the first one's. The boot has its own log line in
  // place of the ordinary logoff.
  EXPECT_THAT(host.log_masked(), testing::StartsWith("\r\nANN SYSOP on at 2400 on <TS>\r\n"
                                                     "\tWarm Boot executed on <TS>\r\n"
                                                     "\r\nJOHN SMITH on at 2400 on <TS>\r\n"));

  // JOHN logged on in the first call but is missing from the new file, so he must now be turned
  // away. The next caller exists in the new file alone.
  host.caller().expect(kFirst).type("john smith secret\r").expect("not registered");
  host.call();
  host.caller().expect(kFirst).type("new caller fresh\r").expect(kMenu).type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_THAT(host.log_masked(), testing::StartsWith("\r\nNEW CALLER on at 2400 on <TS>\r\n\tOff normally"));
  expect_well_formed_log(host.log());
}

TEST(Session, AWarmBootOverABrokenConfigurationKeepsServing) {
  SimSession host(sim_config(kUsers, kLevels));
  host.caller().expect(kFirst).type("ann sysop boss\r").expect(kMenu).then([&] {
    // The length has to be given because the text starts with a NUL, which would otherwise end it
    // at once. The literal has 29 characters (2, 9, 6, 8 and 4), and 30 takes its closing NUL
    // along as well.
    host.write_file("CORVALEN.CFG", std::string("\x00\xff garbage\nUSER:\nACCESS:\n\x1b[2J", 30));
  });
  host.caller().type("W\r").expect("comment").type("N\r");
  host.call();
  // The two flags are independent: the failed read is recorded and leaves a message, yet
  // end_request stays clear and the host takes the next call.
  EXPECT_TRUE(host.flags.startup_error);
  EXPECT_FALSE(host.flags.end_request);
  EXPECT_FALSE(host.hs.abort_message.empty());

  // Expects no more than a line end, because which accounts survive a broken file isn't fixed
  // here. What counts is that the caller gets an answer and the log keeps its form.
  host.caller().expect(kFirst).type("ann sysop boss\r").expect("\r\n");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_FALSE(host.flags.end_request);
  expect_well_formed_log(host.log());
}

// Two accounts of one mail name: the start-up read refuses the file, the
// warm boot's re-read (no final checks) takes it with every later line, and
// the logon takes the last account of the typed names.
TEST(Session, AccountsOfOneMailNameAfterAWarmBoot) {
  // Accounts 1, 3 and 4 clash, the last despite its lower case and longer surname. LATE COMER and
  // the ACCESS line follow the clash to show that reading goes on past it.
  const std::string shared =
      "USER:JOHN SMITH FIRST 5\n"
      "USER:ANN SYSOP BOSS 10\n"
      "USER:JOHN SMITH LAST 6\n"
      "USER:john smithers OTHER 4\n"
      "USER:LATE COMER LATE 3\n"
      "ACCESS:C:\\LATE,9\n";
  {
    // Starting up with the file fails in the constructor, so no call is made. The block ends this
    // host before the next one is built.
    SimSession refused(sim_config(shared, kLevels));
    EXPECT_TRUE(refused.startup_error);
    // The message counts accounts from 1 while current_user counts from 0: "User #3" is the
    // account that the logons below find as number 2.
    EXPECT_EQ(refused.hs.abort_message.str(), "Error in user mailfile names: User #3 and User #4");
  }

  SimSession host(sim_config(kUsers, kLevels));
  host.caller().expect(kFirst).type("ann sysop boss\r").expect(kMenu).then([&] {
    host.write_file("CORVALEN.CFG", sim_config(shared, kLevels));
  });
  host.caller().type("W\r").expect("comment").type("N\r");
  host.call();
  EXPECT_FALSE(host.flags.startup_error) << host.hs.abort_message.str();
  EXPECT_EQ(host.hs.tables.user_count, 5);
  // One rule was read and sits in slot 0, yet access_count is 0. Don't take the field for the
  // number of rules.
  ASSERT_EQ(host.hs.tables.access_count, 0);
  EXPECT_EQ(host.hs.tables.access_rules[0].path.view(), "C:\\LATE");

  struct Logon {
    const char* typed;
    const char* answer;
    int user;  // the account logged on, -1 for none
  };
  // JOHN SMITH with the password FIRST is refused although that account is in the table, because
  // the later account of the same name is the one compared. The refused logon also has to put
  // current_user back to -1 after the successful one before it.
  const Logon logons[] = {
      {"john smith last\r", kMenu, 2},
      {"john smith first\r", "Invalid Logon!!", -1},
      {"john smithers other\r", kMenu, 3},
      {"late comer late\r", kMenu, 4},
  };
  for (const Logon& l : logons) {
    SCOPED_TRACE(l.typed);
    host.caller().expect(kFirst).type(l.typed).expect(l.answer);
    if (l.user >= 0) host.caller().type("G\r").expect("comment").type("N\r");
    host.call();
    EXPECT_TRUE(host.caller().done());
    EXPECT_EQ(host.hs.session.current_user, l.user);
  }
}

TEST(Session, LocalSession) {
  SimSession host(sim_config(kUsers));
  // Drops what start-up sent to the modem, so that the later comparison with the empty string
  // covers the local session alone.
  host.sim.line.clear_sent();
  std::size_t before = host.sim.modem.commands().size();
  // The keyboard plays the same dialogue as a remote caller; the log differs in saying "locally"
  // where a call has its speed.
  host.keyboard().expect(kFirst).type("john smith secret\r").expect(kMenu).type("G\r").expect("comment")
      .type("N\r");
  host.local();
  EXPECT_TRUE(host.keyboard().done());
  EXPECT_EQ(host.sim.line.sent(), "");  // nothing to the modem, no restart
  EXPECT_EQ(host.sim.modem.commands().size(), before);
  EXPECT_FALSE(host.flags.end_request);
  EXPECT_EQ(host.log_masked(), "\r\nJOHN SMITH on locally on <TS>\r\n\tOff normally on <TS>\r\n");
}

// At the local console a first name left empty, or never typed, is the way to end the host. It is
// no error, and since nobody logged on the log stays empty.
TEST(Session, ALocalLogonWithoutAFirstNameEndsTheHost) {
  for (bool press_return : {true, false}) {
    SCOPED_TRACE(press_return ? "RETURN alone" : "untouched");
    SimSession host(sim_config(kUsers));
    host.keyboard().expect(kFirst);
    if (press_return) host.keyboard().type("\r");
    host.local();
    EXPECT_TRUE(host.flags.end_request);
    EXPECT_FALSE(host.flags.startup_error);
    EXPECT_EQ(host.log(), "");
  }
}

// The three kinds of line differ in what is done after a call. The hang-up is common to all; the
// restart command belongs to the plain modem, and setting the port speed back is left out for the
// fax/modem.
TEST(Session, LineKinds) {
  struct Case {
    const char* name;
    std::string extra;
    bool restarted;       // "AT" after the session
    bool speed_restored;  // the port back at BAUD after the session
  };
  const Case cases[] = {
      {"modem", "", true, true},
      {"ISDN: no restart command", "ISDN:Y\n", false, true},
      {"fax/modem: the port keeps the connection's speed, no restart", "FAX:Y\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // BAUD is 9600 while the caller connects at 2400, so the speed found after the call shows
    // whether the port was set back.
    SimSession host(
        "PORT:1\nBAUD:9600\nRINGBACK:N\nINIT:ATE0V1\nLOG:Y\nSTART:C:\\\n" + c.extra + kUsers);
    host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).type("G\r").expect("comment")
        .type("N\r");
    std::size_t before = host.sim.modem.commands().size();
    host.call();
    EXPECT_TRUE(host.caller().done());
    EXPECT_FALSE(host.sim.modem.online());  // hung up in every case
    EXPECT_EQ(restarted_after_session(host, before), c.restarted);
    EXPECT_EQ(host.sim.line.speed(), c.speed_restored ? 9600 : 2400);
    // An ISDN adapter's call is taken by raising DTR, never by ATA.
    const auto& commands = host.sim.modem.commands();
    const bool answered_by_ata = std::find(commands.begin(), commands.end(), "ATA") != commands.end();
    EXPECT_EQ(answered_by_ata, c.extra != std::string("ISDN:Y\n"));
  }
}

// The modem answers the call normally and falls silent once the caller is at the menu, so the
// restart after the hang-up is what fails. The host makes at least three attempts before it gives
// up and asks to end.
TEST(Session, AModemThatWillNotRestartEndsTheHost) {
  SimSession host(sim_config(kUsers, "DBUG\n"));
  host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).then([&] {
    host.sim.modem.options().reply = HayesReply::kSilent;
  });
  host.caller().type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.flags.end_request);
  EXPECT_TRUE(host.flags.startup_error);
  EXPECT_EQ(host.hs.abort_message, "Modem would not restart\n");
  // DBUG puts each attempt on the console. Nothing after "Response:" means the modem sent nothing
  // back.
  EXPECT_THAT(host.console(), HasSubstr("Restart attempt #1\tResponse:\n"));
  EXPECT_THAT(host.console(), HasSubstr("Restart attempt #3\tResponse:\n"));
  EXPECT_THAT(host.log(), HasSubstr("\tOff normally on "));  // the logoff is still written
}

// The counterpart to the silent modem: an OK to the first attempt ends the retries.
TEST(Session, TheRestartIsReportedInDebugMode) {
  SimSession host(sim_config(kUsers, "DBUG\n"));
  host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_THAT(host.console(), HasSubstr("Restart attempt #1\tResponse:OK\n"));
  EXPECT_THAT(host.console(), Not(HasSubstr("Restart attempt #2")));
}

TEST(Session, ALostStartUpDirectoryEndsTheHost) {
  // The third argument of sim_config is the START: directory, and the callback creates it below
  // the host's root as a real directory. Without it the start-up path would lead nowhere from the
  // beginning.
  SimSession host(sim_config(kUsers, "", "C:\\FILES"), {},
                  [](const std::filesystem::path& root) { std::filesystem::create_directories(root / "FILES"); });
  // Removes the directory during the call, so start-up succeeds and the return to it after the
  // session is the step that fails.
  host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).then([&] {
    std::filesystem::remove_all(host.root / "FILES");
  });
  host.caller().type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_TRUE(host.flags.end_request);
  EXPECT_TRUE(host.flags.startup_error);
  EXPECT_EQ(host.hs.abort_message, "Error accessing Start-up directory!");
}

// The caller is moved to another directory and marked as being in a personal one by setting the
// state directly. Ending the call has to undo both, or the next caller would begin where this one
// stopped.
TEST(Session, TheCaller_sDirectoryIsTheStartUpOneAfterTheSession) {
  SimSession host(sim_config(kUsers, "", "C:\\FILES"), {}, [](const std::filesystem::path& root) {
    std::filesystem::create_directories(root / "FILES");
    std::filesystem::create_directories(root / "OTHER");
  });
  host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).then([&] {
    host.files.change_dir("C:\\OTHER");
    host.hs.session.in_personal_dir = 1;
  });
  host.caller().type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_EQ(host.files.current_dir(), "C:\\FILES");
  EXPECT_EQ(host.hs.session.in_personal_dir, 0);
  EXPECT_FALSE(host.flags.end_request);
}

// The caller stands in the file layer's current directory, so the listing
// names it in its DOS form however START: spells it.
TEST(Session, TheListingNamesTheStartUpDirectoryInItsDosForm) {
  // The configured "c:\files\" has lower case and a closing backslash, and the listing must show
  // "C:\FILES" with neither.
  SimSession host(sim_config(kUsers, "", "c:\\files\\"), {},
                  [](const std::filesystem::path& root) { std::filesystem::create_directories(root / "FILES"); });
  host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).type("L\r")
      .expect("  Directory for C:\\FILES\r\n\n").expect("<ENTER>").type("\r")
      .expect(kMenu).type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_FALSE(host.caller().failed());
}

// One call goes through the commands that need no files. H and ? give the same help, X switches to
// the short prompt and a second X brings the full menu back. With in_personal_dir set, C refuses
// and points to M.
TEST(Session, MenuCommands) {
  SimSession host(sim_config(kUsers));
  host.caller()
      .expect(kFirst)
      .type("john smith secret\r")
      .expect(kMenu)
      .type("h\r")
      .expect("Corvalen Plus Help")
      .expect("<ENTER>")
      .type("\r")
      .expect(kMenu)
      .type("?\r")
      .expect("Corvalen Plus Help")
      .expect("<ENTER>")
      .type("\r")
      .expect(kMenu)
      .type("I\r")
      .expect("Corvalen Plus   V1.11")
      .expect("<ENTER>")
      .type("\r")
      .expect(kMenu)
      .type("x\r")
      .expect("\r\nD,U,C,L,T,M,R,E,K,V,I,H,X,B,G,S,O  Select (? = Help): ")
      .type("B\r")
      .expect("Select (? = Help): ")  // no bulletin: nothing to show
      .type("X\r")
      .expect("Main Menu")
      .expect(kMenu)
      .then([&] { host.hs.session.in_personal_dir = 1; })
      .type("C\r")
      .expect("\r\n\a Use the [M]ove command to exit your Personal directory\r\n\t\tPress <ENTER>")
      .type("\r")
      .expect(kMenu)
      .type("G\r")
      .expect("comment")
      .type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_FALSE(host.caller().failed());
}

TEST(Session, LettersOfNoCommandShowTheMenuAgain) {
  SimSession host(sim_config(kUsers));
  const std::string prompt = "\r\nD,U,C,L,T,M,R,E,K,V,I,H,X,B,G,S,O  Select (? = Help): ";
  // X is needed first: the short prompt is complete and fixed, so the reply to each letter can be
  // compared byte for byte.
  host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).type("X\r").expect(prompt);
  // Every letter on the menu has its service now (each tested with it);
  // these are on no row.
  const std::string letters = "AFJNPYzQ1 ";
  // Each line carries an argument, so it is the first character that decides. "Q ARG" is not QUIT,
  // and the blank in the list tests a line that starts with no letter at all.
  for (char c : letters) host.caller().type(std::string(1, c) + " ARG\r").expect(prompt);
  host.caller().type("\r").expect(prompt).type("G\r").expect("comment").type("N\r");
  std::size_t mark = 0;
  host.caller().then([&] {});
  host.call();
  EXPECT_TRUE(host.caller().done());
  // After each line: its echo, the line end and the prompt again, nothing else.
  std::string all = host.received();
  // Starts the comparison at the echo of the first line, "A ARG", leaving out the logon and the
  // switch to the short prompt.
  mark = all.find(std::string(1, letters[0]) + " ARG");
  ASSERT_NE(mark, std::string::npos);
  std::string expected;
  // Builds the entire exchange as one string. The prompt begins with its own line end, so each
  // echo is followed by two, and one extra byte anywhere would shift the rest and fail the
  // comparison.
  for (char c : letters) expected += std::string(1, c) + " ARG\r\n" + prompt;
  EXPECT_EQ(all.substr(mark, expected.size()), expected);
}

// Each letter of the menu runs its own command: the command's first words.
TEST(Session, EachLetterRunsItsCommand) {
  // Pairs each letter with the first words of its command. For S these are a refusal, since JOHN's
  // level is 5.
  const std::pair<char, const char*> letters[] = {
      {'D', "\t\tEnter Filename to Download : "}, {'U', "\t\tEnter Filename to Upload : "},
      {'L', "  Directory for C:\\"},                {'T', "Enter the name of the file to be displayed."},
      {'R', "Select mail to read :"},                {'E', "Select a mail message type :"},
      {'K', "Select mail to delete :"},              {'O', "\tPaging operator for 30 seconds."},
      {'S', "\tInsufficient security to execute a DOS Shell."},
      {'V', "\t\tCurrent User list : "},            {'C', " Enter new path : "},
  };
  for (const auto& [letter, words] : letters) {
    SCOPED_TRACE(letter);
    SimSession host(sim_config(kUsers));
    // Dropping the line at the command's first words ends the call without answering them, so each
    // letter needs a host of its own.
    host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).type(std::string(1, letter) + "\r")
        .expect(words).drop_carrier();
    host.call();
    EXPECT_TRUE(host.caller().done());
    EXPECT_FALSE(host.caller().failed());
  }
}

TEST(Session, TheLogHoldsTheNewestCallFirst) {
  SimSession host(sim_config(kUsers));
  host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).type("G\r").expect("comment").type("N\r");
  host.call();
  host.caller().expect(kFirst).type("nine level nine\r").expect(kMenu).type("NO CARRIER\r");
  host.call();
  // An empty last name leaves a blank behind the first, hence the two blanks in "NOBODY  on". The
  // refusal is the one entry here that carries no time stamp.
  host.caller().expect(kFirst).type("nobody\r").expect("Last Name").type("\r");
  host.call();
  EXPECT_EQ(host.log_masked(),
            "\r\nNOBODY  on at 2400 on <TS>\r\n\tNo such user account!\r\n"
            "\r\nNINE LEVEL on at 2400 on <TS>\r\n\tOff abnormally on <TS>\r\n"
            "\r\nJOHN SMITH on at 2400 on <TS>\r\n\tOff normally on <TS>\r\n");
  expect_well_formed_log(host.log());
}

// Bytes no terminal should send: NUL, controls, LF, ESC, DEL and 8-bit,
// but neither CR nor backspace nor anything printable.
// Bytes that edit nothing (DEL does: it is the caller's backspace).
std::string noise(std::size_t n) {
  // Goes round the 9 bytes until n are written. For 65536 that is 7281 full rounds and 7 bytes
  // more, so the noise ends with 0xFF. Adding single characters keeps the NULs, which a C string
  // would stop at.
  std::string s;
  const char bytes[] = {'\0', '\x01', '\n', '\x1b', '\x80', '\xe9', '\xff', '\x07', '\x1a'};
  for (std::size_t i = 0; i < n; ++i) s += bytes[i % sizeof bytes];
  return s;
}

TEST(Session, NoiseBeforeEveryAnswerChangesNothing) {
  SimSession host(sim_config(kUsers));
  host.write_file("CORVALEN.BUL", "News\r\n");
  // Each name is typed at its own prompt here, so the noise meets the last name and password
  // prompts too. The LFs in it must not end an input line, and the log must look like that of an
  // undisturbed call.
  const std::string n = noise(65536);
  host.caller().expect(kFirst).type(n + "john" + n + "\r").expect("Last Name").type(n + "smith\r")
      .expect("Password").type(n + "secret" + n + "\r").expect("<ENTER>").type(n + "\r")
      .expect(kMenu).type(n + "TIME" + n + "\r").expect("Current system time").expect("<ENTER>").type("\r")
      .expect(kMenu).type(n + "G\r").expect("comment").type(n + "N" + n + "\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_FALSE(host.caller().failed());
  EXPECT_EQ(host.log_masked(), "\r\nJOHN SMITH on at 2400 on <TS>\r\n\tOff normally on <TS>\r\n");
}

TEST(Session, AMegabyteWithoutALineEnd) {
  SimSession host(sim_config(kUsers));
  // Grows by 6 characters at a time and so ends at 1048578, the first multiple of 6 past a
  // megabyte. It starts with Z, which is no command, so the menu simply comes back.
  std::string flood;
  while (flood.size() < (1u << 20)) flood += "Zq9-x ";
  // At the menu: the line keeps its first 69 characters and the last one.
  host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).type(flood + "\r").wait(1)
      .expect(kMenu).type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_FALSE(host.caller().failed());
  EXPECT_EQ(host.log_masked(), "\r\nJOHN SMITH on at 2400 on <TS>\r\n\tOff normally on <TS>\r\n");

  // At the first name, with no line end ever: the prompt times out, no
  // block is written, and the next caller is served.
  host.caller().expect(kFirst).type(flood).wait(1);
  host.call();
  host.caller().expect(kFirst).type(flood + "\r").wait(1).expect("not registered");
  host.call();
  host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_FALSE(host.caller().failed());
  EXPECT_FALSE(host.flags.end_request);
  expect_well_formed_log(host.log());
  // The name is taken from "Zq9-x ": letters are put in upper case and the hyphen parts the words,
  // which gives ZQ9 as first and X as last name.
  EXPECT_THAT(host.log_masked(), HasSubstr("\r\nZQ9 X on at 2400 on <TS>\r\n\tNo such user account!\r\n"));
}

TEST(Session, AnsiSequencesAtThePrompts) {
  SimSession host(sim_config(kUsers));
  host.write_file("CORVALEN.BUL", "News\r\n");
  // Clear screen, bold red and cursor up. Placed before a command they spoil it: the line then
  // starts with the sequence and not with G, so the menu is shown again.
  const std::string ansi = "\x1b[2J\x1b[1;31m\x1b[A";
  host.caller().expect(kFirst).type("john smith secret\r").expect("<ENTER>").type(ansi + "\r")
      .expect(kMenu).type(ansi + "\r").expect(kMenu).type(ansi + "G\r").expect(kMenu).type("G\r")
      .expect("comment").type(ansi + "\r");  // its last character, "A", is no R: the caller leaves
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_FALSE(host.caller().failed());
  EXPECT_EQ(host.log_masked(), "\r\nJOHN SMITH on at 2400 on <TS>\r\n\tOff normally on <TS>\r\n");

  // At the first name the sequence is input like any other.
  host.caller().expect(kFirst).type(ansi + "\r").expect("not registered");
  host.call();
  EXPECT_TRUE(host.caller().done());
  // The brackets and the semicolon part the words as the hyphen does elsewhere, so the sequence
  // yields "2J" as first name and "1" as last name.
  EXPECT_THAT(host.log_masked(), testing::StartsWith("\r\n2J 1 on at 2400 on <TS>\r\n\tNo such user account!\r\n"));
  expect_well_formed_log(host.log());
}

// Runs each prompt with and without carrier watch, 14 hosts in all. A drop at any of them must not
// end the host, leave a log block open or disturb the next caller.
TEST(Session, ACallerWhoDropsTheLineAtEveryPrompt) {
  struct Prompt {
    const char* name;
    std::vector<std::pair<std::string, std::string>> before;  // expect, type
    std::string at;
  };
  const Prompt prompts[] = {
      {"first name", {}, kFirst},
      {"last name", {{kFirst, "john\r"}}, "Last Name"},
      {"password", {{kFirst, "john smith\r"}}, "Password"},
      {"bulletin", {{kFirst, "john smith secret\r"}}, "<ENTER>"},
      {"menu", {{kFirst, "john smith secret\r"}, {"<ENTER>", "\r"}}, kMenu},
      {"comment", {{kFirst, "john smith secret\r"}, {"<ENTER>", "\r"}, {kMenu, "G\r"}}, "comment"},
      {"time", {{kFirst, "john smith secret\r"}, {"<ENTER>", "\r"}, {kMenu, "TIME\r"}}, "<ENTER>"},
  };
  for (const char* watch : {"CARRIER:Y\n", "CARRIER:N\n"}) {
    for (const Prompt& p : prompts) {
      SCOPED_TRACE(std::string(p.name) + ", " + watch);
      SimSession host(sim_config(kUsers, watch));
      host.write_file("CORVALEN.BUL", "News\r\n");
      // Replays the dialogue that leads to the prompt under test. The bulletin file written above
      // adds the Enter pause that the later prompts' lists contain.
      for (const auto& [expect, type] : p.before) host.caller().expect(expect).type(type);
      host.caller().expect(p.at).drop_carrier();
      std::size_t before = host.sim.modem.commands().size();
      std::int64_t start = host.sim.now();
      host.call();
      EXPECT_TRUE(host.caller().done());
      EXPECT_FALSE(host.flags.end_request);
      EXPECT_FALSE(host.flags.startup_error);
      EXPECT_TRUE(restarted_after_session(host, before));
      // Simulated time, with room for the input time-outs a host must sit through when it doesn't
      // watch the carrier.
      EXPECT_LT(host.sim.now() - start, 400000);
      expect_well_formed_log(host.log());
      EXPECT_EQ(host.read_file("CORVALEN.TMP"), "");  // every block was closed

      // The host serves the next caller as usual.
      host.caller().expect(kFirst).type("john smith secret\r").expect("<ENTER>").type("\r").expect(kMenu)
          .type("G\r").expect("comment").type("N\r");
      host.call();
      EXPECT_TRUE(host.caller().done());
      // The newest block comes first, so this sees the second call whatever the dropped one left
      // in the log.
      EXPECT_THAT(host.log_masked(), testing::StartsWith("\r\nJOHN SMITH on at 2400 on <TS>\r\n\tOff normally"));
    }
  }
}

// A service manager stops the host with SIGTERM, whenever it comes: the
// caller is hung up, the call's log block closed, and the waiting loop ends.
TEST(Session, ATerminationRequestDuringACallEndsItAndTheHost) {
  struct Case {
    const char* name;
    const char* prompt;  // where the caller is when the request comes
    std::string log_end;
  };
  // The host was stopped: the log says so as for QUIT, not that the caller
  // fell asleep.
  const std::string stopped = "\r\nJOHN SMITH on at 2400 on <TS>\r\n\tCorvalen execution stopped via QUIT on <TS>\r\n";
  const Case cases[] = {
      {"at the menu", kMenu, stopped},
      {"at a prompt of a command", "Continue?", stopped},
      // The caller chose to leave; the request answers the question.
      {"at the comment question", "comment", "\r\nJOHN SMITH on at 2400 on <TS>\r\n\tOff normally on <TS>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimSession host(sim_config(kUsers));
    std::string page;
    // Twenty-five lines are enough for T to stop with "Continue?" part way, which is the prompt
    // inside a command that one case needs.
    for (int i = 1; i <= 25; ++i) page += "Line " + std::to_string(i) + "\r\n";
    host.write_file("PAGE.TXT", page);
    std::int64_t asked_at = 0;
    host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu);
    // Compares the text and not the pointer. The menu case needs neither of these steps because
    // the script is already there.
    if (std::string(c.prompt) == "comment") host.caller().type("G\r").expect("comment");
    if (std::string(c.prompt) == "Continue?") host.caller().type("T PAGE.TXT\r").expect("Continue?");
    // Raises the request while the host sits at the prompt in the middle of call(). The 15-second
    // limit checked later is far below the menu's silence time-out, so the request itself must
    // have ended the wait.
    host.caller().wait(5000).then([&] {
      asked_at = host.sim.now();
      host.sim.termination_signal = SIGTERM;
    });
    host.call();
    EXPECT_FALSE(host.sim.modem.online());
    EXPECT_EQ(host.log_masked(), c.log_end);
    EXPECT_EQ(host.read_file("CORVALEN.TMP"), "");
    EXPECT_LT(host.sim.now() - asked_at, 15000);  // no input time-out waited for
    // call() covers the one session; this lets the waiting loop see the request and come to its
    // end. Being stopped this way must not be reported as an error.
    host.run_until_idle();
    EXPECT_FALSE(host.flags.startup_error);
  }
}

// A caller who keeps sending line ends (or anything) once the call is
// over is hung up all the same, the call's block is closed and the host
// waits for the next call. With the carrier watched the hang-up starts at
// once: what still comes is the caller's, not the modem's word.
TEST(Session, AStreamAfterTheCallDoesNotHoldTheLine) {
  struct Case {
    const char* name;
    std::string extra;
    bool unknown_name;
    std::string stream;
    std::string log_end;
    // The limit is 3100 without carrier watch, where the host still listens for the modem's text,
    // and 100 with it, where it need not.
    std::int64_t hang_up_within;  // ms after the call's last answer
  };
  const std::string off = "\r\nJOHN SMITH on at 2400 on <TS>\r\n\tOff normally on <TS>\r\n";
  const std::string nobody = "\r\nNOBODY HERE on at 2400 on <TS>\r\n\tNo such user account!\r\n";
  const Case cases[] = {
      {"line ends after G", "", false, "\r", off, 3100},
      {"line feeds after G", "", false, "\n", off, 3100},
      {"letters after G", "", false, "x", off, 3100},
      {"line ends after G, the carrier watched", "CARRIER:Y\n", false, "\r", off, 100},
      {"line ends after an unknown name", "", true, "\r", nobody, 3100},
      {"line ends after an unknown name, the carrier watched", "CARRIER:Y\n", true, "\r", nobody, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared ahead of the host and therefore destroyed after it, so whatever the simulator keeps
    // of the flood stays valid to the end.
    SimFlood flood;
    SimSession host(sim_config(kUsers, c.extra));
    flood.attach(host.sim);
    // Both times start at -1 so that a script which never got that far shows up as such and isn't
    // taken for a fast hang-up.
    std::int64_t streaming_from = -1;
    std::int64_t hung_up_at = -1;
    auto stream = [&] {
      streaming_from = host.sim.now();
      flood.start(c.stream, 50);
    };
    if (c.unknown_name) {
      host.caller().expect(kFirst).type("nobody here\r").then(stream);
    } else {
      host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).type("G\r").expect("comment")
          .type("N\r").then(stream);
    }
    // Watches for the modem going offline for up to 300000 ms, far beyond either limit, so a late
    // hang-up is measured rather than missed.
    host.caller().until([&] { return !host.sim.modem.online(); }, 300000).then([&] {
      hung_up_at = host.sim.now();
    });
    host.call();
    ASSERT_GE(streaming_from, 0);
    EXPECT_GE(hung_up_at, 0) << "never hung up";
    EXPECT_LE(hung_up_at - streaming_from, c.hang_up_within);
    // Without this a hang-up that came before any streamed byte would pass the time limit and
    // prove nothing.
    EXPECT_GT(flood.sent(), 0u);
    EXPECT_EQ(host.log_masked(), c.log_end);
    EXPECT_EQ(host.read_file("CORVALEN.TMP"), "");
    EXPECT_FALSE(host.flags.end_request);
    EXPECT_FALSE(host.flags.startup_error) << host.hs.abort_message.str();
  }
}

// A request to end while a caller streams line ends at the end of the call
// is heard as at any prompt.
// With the carrier watched the host hangs up without waiting for the
// modem's text, but never over its own: the last words reach the caller.
TEST(Session, TheLastWordsReachTheCallerBeforeTheHangUp) {
  // Covers both ways out, the refusal of an unknown name and the goodbye text after a normal
  // logoff. The second expects the end of that text, so a line cut part way through it fails.
  for (const char* extra : {"CARRIER:Y\n", ""}) {
    SCOPED_TRACE(extra);
    SimSession host(sim_config(kUsers, extra));
    host.write_file("CORVALEN.BYE", "So long, and thanks for calling.\r\n");
    host.caller().expect(kFirst).type("nobody here\r").expect("Sorry - you are not registered here!");
    host.call();
    EXPECT_TRUE(host.caller().done());
    EXPECT_FALSE(host.caller().failed());
    host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).type("G\r").expect("comment")
        .type("N\r").expect("thanks for calling.");
    host.call();
    EXPECT_TRUE(host.caller().done());
    EXPECT_FALSE(host.caller().failed());
  }
}

TEST(Session, ATerminationRequestIsHeardWhileTheCallerStreams) {
  SimFlood flood;
  SimSession host(sim_config(kUsers));
  flood.attach(host.sim);
  std::int64_t asked_at = -1;
  // The stream starts at the comment question, and its first line end already answers it as a wish
  // to leave. That is why the log shows an ordinary logoff and not a stopped host, although the
  // request arrives half a second later.
  host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).type("G\r").expect("comment").then([&] {
    flood.start("\r", 50);
  });
  host.caller().wait(500).then([&] {
    asked_at = host.sim.now();
    host.sim.termination_signal = SIGTERM;
  });
  host.call();
  host.run_until_idle();
  ASSERT_GE(asked_at, 0);
  EXPECT_FALSE(host.sim.modem.online());
  EXPECT_LT(host.sim.now() - asked_at, 15000);
  EXPECT_EQ(host.log_masked(), "\r\nJOHN SMITH on at 2400 on <TS>\r\n\tOff normally on <TS>\r\n");
  EXPECT_FALSE(host.flags.startup_error) << host.hs.abort_message.str();
}

}  // namespace
