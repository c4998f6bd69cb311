// The operator page (O) and the chat it opens.

#include "services/operator_chat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "input/caller_io.h"
#include "machine/keyboard.h"
#include "sim/sim_session.h"
#include "state/host_state.h"

namespace {

using testing::HasSubstr;
using testing::Not;

const std::string kUsers = "USER:JOHN SMITH SECRET 5\nUSER:ANN SYSOP BOSS 10\n";
const char kFirst[] = "Enter First Name";
const char kMenu[] = "Select : ";
// This is the text as the caller gets it, with CR LF; the console shows the same words with a bare
// line feed.
const char kPaging[] = "\r\n\tPaging operator for 30 seconds. Press any key to cancel.\r\n";

// The number of bells tells how long a page ran. They ring at 0, 2, 4 seconds and so on, which
// makes 15 in a full 30 seconds.
std::size_t bells(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\a')); }

TEST(OperatorPage, FifteenBellsThenItEndsSilently) {
  SimSession host(sim_config(kUsers));
  host.online_in("C:\\");
  const std::size_t from = host.mark();
  // The caller and the console receive different text, so each stream needs its own starting
  // point.
  const std::size_t console_from = host.console().size();
  const std::int64_t start = host.sim.now();
  page_operator(host.hs);
  const std::int64_t took = host.sim.now() - start;
  EXPECT_GE(took, 30000);
  EXPECT_LT(took, 31000);
  // Equality, not a search: nothing may follow the last bell, so a page that nobody answers ends
  // without a message to the caller.
  EXPECT_EQ(host.received_from(from), kPaging + std::string(15, '\a'));
  // The operator also sees who is paging and which key answers. Those lines go to the console
  // alone, between the notice and the bells.
  EXPECT_EQ(host.console().substr(console_from),
            "\n\tPaging operator for 30 seconds. Press any key to cancel.\n"
            "\n\tJOHN SMITH is Paging...\n\tSysOp - Press <F1> to initiate Chat, then <F1> to cancel\n" +
                std::string(15, '\a'));
}

TEST(OperatorPage, ACallersKeyEndsItAtOnceAndIsUsedUp) {
  SimSession host(sim_config(kUsers));
  // Both times are filled in by the script's then steps while host.call() runs, so they must
  // outlive that call.
  std::int64_t keyed = 0;
  std::int64_t menu_again = 0;
  // Were the x left for the next prompt, the G after it would not end the
  // session.
  host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).type("O\r").expect(kPaging)
      .wait(3000).then([&] { keyed = host.sim.now(); }).type("x").expect(kMenu)
      .then([&] { menu_again = host.sim.now(); }).type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  // Measured from just before the key to the return of the menu; a page that ran on would take
  // some 27 seconds more.
  EXPECT_LT(menu_again - keyed, 500);
  const std::string after = host.received().substr(host.received().find(kPaging));
  // The key comes 3 seconds into the page, after the bells at 0 and 2 seconds and before the one
  // at 4. The text is cut at the next menu so that later output is not counted.
  EXPECT_EQ(bells(after.substr(0, after.find(kMenu))), 2u);
  EXPECT_THAT(host.log_masked(), HasSubstr("\tOff normally on <TS>"));
}

TEST(OperatorPage, TheOperatorsF1OpensTheChatBothSidesSeeBoth) {
  SimSession host(sim_config(kUsers));
  host.online_in("C:\\");
  // Taken while the chat is open, because the cursor is hidden again by the time page_operator
  // returns.
  bool cursor_in_chat = false;
  // Other keys are read and ignored; F1 answers.
  host.keyboard().expect("is Paging...").wait(4500).type("q").press_extended(pc_key::kF1 + 1).wait(500)
      .press_extended(pc_key::kF1).expect("SysOp Chat Active")
      .then([&] { cursor_in_chat = host.sim.video.cursor_visible(); })
      .type("hello caller\r").expect("hi sysop\n").press_extended(pc_key::kF1);
  host.caller().expect("SysOp Chat Active\r\n\r\n").expect("hello caller\r\n").type("hi sysop\r");
  // The scripts above are only queued so far. They run during page_operator, so both marks still
  // come before all the output compared below.
  const std::size_t from = host.mark();
  const std::size_t console_from = host.console().size();
  page_operator(host.hs);
  EXPECT_TRUE(host.keyboard().done());
  EXPECT_TRUE(host.caller().done());
  const std::string got = host.received_from(from);
  // F1 is pressed after 4500 + 500 ms, so the bells at 0, 2 and 4 seconds have rung. The q and the
  // other extended key must not have stopped them earlier.
  EXPECT_EQ(bells(got), 3u);
  // What either side types goes to both, in the order typed. The caller's copy and the console's
  // differ in their line ends only.
  EXPECT_THAT(got, HasSubstr("\a\a\a\r\n\r\n        SysOp Chat Active\r\n\r\nhello caller\r\nhi sysop\r\n"
                             "\r\n\r\n        SysOp Chat Ended\r\n\r\n"));
  EXPECT_THAT(host.console().substr(console_from),
              HasSubstr("\n\n        SysOp Chat Active\n\nhello caller\nhi sysop\n\n\n        SysOp Chat Ended\n\n"));
  EXPECT_TRUE(cursor_in_chat);
  EXPECT_FALSE(host.sim.video.cursor_visible());
}

TEST(OperatorChat, AWordPastTheMarginWrapsIntoTheOtherLine) {
  SimSession host(sim_config(kUsers));
  host.online_in("C:\\");
  // With the space and "wrappe" the line reaches 68 + 1 + 6 = 75 characters; the d would be the
  // 76th and causes the wrap.
  const std::string first(68, 'x');
  host.caller().expect("Chat Active\r\n\r\n").type(first + " wrapped").expect("\r\nwrapped");
  // F1 waits until the carried word is on the console. Pressed earlier, it would end the chat
  // before the wrap.
  host.keyboard().expect("\nwrapped").press_extended(pc_key::kF1);
  const std::size_t from = host.mark();
  operator_chat(host.hs);
  EXPECT_TRUE(host.caller().done());
  // The word moves as a whole: the first line keeps its trailing space, 69 characters, and the
  // other line begins with the word, including the d that never showed on the first.
  EXPECT_EQ(host.hs.lines[0], first + " ");
  EXPECT_EQ(host.hs.lines[1], "wrapped");
  // The carried part erased at the end of the line, and shown at the start
  // of the next.
  EXPECT_THAT(host.received_from(from), HasSubstr(first + " wrappe\b \b\b \b\b \b\b \b\b \b\b \b\r\nwrapped"));
}

TEST(OperatorChat, AfterAnHourWithoutAKeyItEndsAtTheNextLineEnd) {
  SimSession host(sim_config(kUsers));
  std::int64_t last_return = 0;
  std::int64_t ended = 0;
  // The operator's F1 at the menu opens it; a line end within the hour
  // keeps it going, the first after an hour of silence ends it.
  host.keyboard().expect(kMenu).wait(1000).press_extended(pc_key::kF1);
  host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).expect("Chat Active\r\n\r\n")
      .type("early\r").wait(1800000).type("still here\r").wait(3700000).type("late")
      .then([&] { last_return = host.sim.now(); }).type("\r").expect("SysOp Chat Ended")
      .then([&] { ended = host.sim.now(); }).expect(kMenu).type("G\r").expect("comment").type("N\r");
  // The waits are 30 minutes, within the hour, and 3700 seconds, 100 past it. Silence alone does
  // not close the chat: "late" is still accepted, and the return after it is what ends it.
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_GE(ended, last_return);
  EXPECT_LT(ended - last_return, 1000);
  const std::string& all = host.received();
  const std::size_t active = all.find("Chat Active");
  const std::size_t gone = all.find("Chat Ended");
  // Both positions are unsigned, so the order is settled before the subtraction below.
  ASSERT_LT(active, gone);
  EXPECT_THAT(all.substr(active, gone - active), HasSubstr("early\r\nstill here\r\nlate\r\n"));
  // The line read at the menu ended empty: the menu came again, no command ran.
  const std::string after = host.received().substr(host.received().find("Chat Ended"));
  EXPECT_THAT(after, HasSubstr(kMenu));
  EXPECT_THAT(host.log_masked(), HasSubstr("\tOff normally on <TS>"));
}

TEST(OperatorChat, ALostCarrierEndsItAndTheSession) {
  SimSession host(sim_config(kUsers, "CARRIER:Y\n"));
  host.keyboard().expect(kMenu).wait(1000).press_extended(pc_key::kF1);
  host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).expect("Chat Active\r\n\r\n")
      .type("bye").wait(1000).drop_carrier();
  host.call();
  // The caller is gone by now, so the closing line is looked for on the console.
  EXPECT_THAT(host.console(), HasSubstr("SysOp Chat Ended"));
  EXPECT_THAT(host.log_masked(), HasSubstr("\tOff abnormally on <TS>"));
}

TEST(OperatorPage, WithChatOffTheOperatorIsUnavailable) {
  // CHAT:N refuses the caller's page only; the second half shows that the operator can still open
  // a chat.
  SimSession host(sim_config(kUsers, "CHAT:N\n"));
  host.online_in("C:\\");
  const std::size_t from = host.mark();
  const std::int64_t start = host.sim.now();
  page_operator(host.hs);
  // A refusal must come at once, with none of the 30 seconds of ringing.
  EXPECT_LT(host.sim.now() - start, 100);
  EXPECT_EQ(host.received_from(from), "\r\n\tSorry! Operator is unavailable.\r\n");

  // The operator's F1 at a prompt still opens the chat.
  host.keyboard().wait(1000).press_extended(pc_key::kF1).expect("Chat Active").press_extended(pc_key::kF1);
  // Starts non-empty, so the check below shows that read_line cleared it. A prompt broken off by a
  // chat returns 0 with an empty line, which is why the menu simply comes again.
  std::string line = "x";
  EXPECT_EQ(read_line(host.hs, 70, line, kEchoChars, 120000), 0);
  EXPECT_EQ(line, "");
  EXPECT_THAT(host.console(), HasSubstr("SysOp Chat Ended"));
}

TEST(OperatorPage, NothingInALocalSession) {
  SimSession host(sim_config(kUsers));
  host.keyboard().expect(kFirst).type("john smith secret\r").expect(kMenu).type("O\r").expect(kMenu)
      .type("G\r").expect("comment").type("N\r");
  host.local();
  EXPECT_TRUE(host.keyboard().done());
  const std::string& c = host.console();
  const std::size_t o = c.find("O\n");
  // Without the echoed command there is no starting point, and substr would throw on npos.
  ASSERT_NE(o, std::string::npos);
  EXPECT_THAT(c.substr(o), Not(HasSubstr("Paging")));
  EXPECT_EQ(bells(c.substr(o)), 0u);
}

}  // namespace
