/*
 * Runs the line editor in its message and chat modes on a simulated host and checks its result,
 * the stored lines and what both ends were shown. Input is queued with its times before the call,
 * since edit_line returns only when something ends it. A message finished by an empty line gives
 * 1, a chat ended by a late line end, F1 or a signal gives 0, and a lost carrier gives -1 in both
 * modes.
 */
#include "input/edit_line.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "machine/keyboard.h"
#include "pc/screen_text.h"
#include "screen/screen.h"
#include "sim/sim_host.h"
#include "sim/sim_operator.h"

namespace {

// The driver on the simulated machine: the caller's bytes straight onto the
// line, the operator at the keyboard, the time-outs on the virtual clock.
struct EditLine : testing::Test {
  EditLine() : keys(host.sim.console, host.sim.clock) {
    host.sim.machine.keyboard = keys;
    host.sim.add_source(&keys, [this] { return keys.activity(); });
    host.sim.line.set_carrier(true);
    screen_init(hs());
  }
  HostState& hs() { return *host.hs; }
  SimLine& line() { return host.sim.line; }
  std::string sent() {
    port_wait_sent(hs(), host.port());
    return host.sim.line.sent();
  }
  // A bar after each line makes trailing blanks and empty lines visible.
  std::string lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += hs().lines[static_cast<std::size_t>(i)].str() + "|";
    return s;
  }

  SimHost host;
  SimOperator keys;
};

TEST_F(EditLine, AMessageWithAWrapOnBothScreens) {
  const std::string a64(64, 'a');
  line().send(a64 + " hello world\r\r");
  EXPECT_EQ(edit_line(hs(), kMessageWidth, kEditMessage, 60000), 1);
  EXPECT_EQ(lines(3), a64 + " |hello world||");
  EXPECT_EQ(sent(), " 1[" + a64 + " hello\b \b\b \b\b \b\b \b\b \b\r\n 2[hello world\r\n 3[\r\n");
  EXPECT_EQ(screen_row(host.sim.video, 1), " 1[" + a64 + std::string(13, ' '));
  EXPECT_EQ(screen_row(host.sim.video, 2).substr(0, 15), " 2[hello world ");
  EXPECT_EQ(screen_row(host.sim.video, 3).substr(0, 4), " 3[ ");
}

TEST_F(EditLine, TheMessageTimeOutIsThePauseBetweenKeys) {
  std::int64_t start = host.sim.now();
  line().send("ab", start);
  line().send("\x01", start + 30000);  // an ignored byte still counts
  line().send("c", start + 50000);
  // The last key comes at 50 s, so the minute runs out at 110 s.
  EXPECT_EQ(edit_line(hs(), kMessageWidth, kEditMessage, 60000), -1);
  EXPECT_GE(host.since(start), 110000);
  EXPECT_LT(host.since(start), 111000);
  EXPECT_EQ(hs().lines[0], "abc");
  EXPECT_EQ(sent(), " 1[abc\r\n\a");
}

// The time-out is one hour, yet neither its passing nor the text at 100 minutes ends the chat; the
// CR at 200 minutes does.
TEST_F(EditLine, TheChatEndsAtTheFirstLineEndAfterItsTimeOut) {
  std::int64_t start = host.sim.now();
  const std::int64_t minute = 60000;
  line().send("hi\r", start);
  line().send("yo\r", start + 30 * minute);  // within the hour: the chat goes on
  line().send("late", start + 100 * minute);
  line().send("\r", start + 200 * minute);
  EXPECT_EQ(edit_line(hs(), kChatWidth, kEditChat, 3600000), 0);
  EXPECT_GE(host.since(start), 200 * minute);
  EXPECT_LT(host.since(start), 200 * minute + 1000);
  EXPECT_EQ(sent(), "hi\r\nyo\r\nlate\r\n");
}

TEST_F(EditLine, ALostCarrierEndsEitherModeAtOnce) {
  hs().settings.carrier_watch = 1;
  for (std::int16_t mode : {kEditMessage, kEditChat}) {
    SCOPED_TRACE(mode);
    // The pass before dropped the carrier and left ab in the first line, so both are set back.
    line().set_carrier(true);
    line().clear_sent();
    hs().lines = {};
    std::int64_t start = host.sim.now();
    line().send("ab", start);
    host.sim.caller.wait(5000).then([this] { line().set_carrier(false); });
    EXPECT_EQ(edit_line(hs(), kMessageWidth, mode, 60000), -1);
    EXPECT_LT(host.since(start), 6000);
    EXPECT_EQ(hs().lines[0], "ab");
    EXPECT_EQ(sent(), mode == kEditMessage ? " 1[ab" : "ab");  // no line end
    EXPECT_EQ(hs().session.carrier_present, 0);
  }
}

TEST_F(EditLine, BothEndsTypeIntoTheChatUntilTheOperatorsF1) {
  line().send("caller ");
  keys.wait(100).type("and operator").wait(100).press_extended(pc_key::kF1);
  // Falls between the operator's typing at 100 ms and F1 at 200 ms, so it is the last character
  // before the chat ends.
  line().send("!", host.sim.now() + 150);
  EXPECT_EQ(edit_line(hs(), kChatWidth, kEditChat, 3600000), 0);
  EXPECT_EQ(hs().lines[0], "caller and operator!");
  EXPECT_EQ(sent(), "caller and operator!");
  EXPECT_EQ(host.sim.console.text(), "caller and operator!");
}

TEST_F(EditLine, AHostToldToEndStopsTheChat) {
  std::int64_t start = host.sim.now();
  line().send("ab");
  host.sim.caller.wait(3000).then([this] { host.sim.termination_signal = SIGTERM; });
  EXPECT_EQ(edit_line(hs(), kChatWidth, kEditChat, 3600000), 0);
  EXPECT_LT(host.since(start), 4000);
  EXPECT_EQ(sent(), "ab\r\n");
}

// Both sources fill one message, but the prompts and the echo stay on the console.
TEST_F(EditLine, ALocalSessionSendsNothingButStillReadsThePort) {
  hs().session.local_mode = 1;
  line().send("from the line\r");
  keys.wait(100).type("typed here\r\r");
  EXPECT_EQ(edit_line(hs(), kMessageWidth, kEditMessage, 60000), 1);
  EXPECT_EQ(lines(2), "from the line|typed here|");
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(host.sim.console.text(), " 1[from the line\n 2[typed here\n 3[\n");
}

}  // namespace
