#include "core/waiting_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "machine/keyboard.h"
#include "pc/screen_text.h"
#include "screen/screen.h"
#include "screen/waiting_screen.h"
#include "sim/sim_session.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

const std::string kUsers = "USER:JOHN SMITH SECRET 5\n";
const char kFirst[] = "Enter First Name";
const char kMenu[] = "Select : ";

std::string config_with(const std::string& extra, bool ringback = false) {
  std::string c = sim_config(kUsers, extra);
  // Both texts are 10 characters long. If the base configuration had no RINGBACK:N, find would
  // return npos and replace would throw, so a changed base cannot go unnoticed.
  if (ringback) c.replace(c.find("RINGBACK:N"), 10, "RINGBACK:Y");
  return c;
}

// A row of the screen as it looks with the text centred on it alone.
std::string centred(const std::string& text) {
  // The left margin rounds down: "Waiting for Ring" has 16 characters and gets (80 - 16) / 2 = 32
  // spaces. Padding to the full 80 columns makes the comparison fail if remains of a longer text
  // are left on the row.
  std::string row(static_cast<std::size_t>((80 - text.size()) / 2), ' ');
  row += text;
  row.resize(80, ' ');
  return row;
}

// A host started up to the waiting screen, as start-up leaves it.
struct WaitingHost : SimSession {
  explicit WaitingHost(const std::string& config) : SimSession(config) {}
  std::string row(int r) const { return screen_row(sim.video, r); }
  // Each byte the host put on the line from write `from` on, with its time.
  std::vector<std::pair<std::int64_t, char>> bytes_from(std::size_t from) const {
    // One write may hold several bytes, and these all get the time of that write. The index counts
    // writes, not bytes.
    std::vector<std::pair<std::int64_t, char>> out;
    const auto& w = sim.line.writes();
    for (std::size_t i = from; i < w.size(); ++i) {
      for (char c : w[i].bytes) out.emplace_back(w[i].at, c);
    }
    return out;
  }
  // The modem commands "ATA" since command number `from`.
  int answers_since(std::size_t from) const {
    int n = 0;
    const auto& c = sim.modem.commands();
    // Each comparison adds 1 or 0, so n is the number of ATA commands.
    for (std::size_t i = from; i < c.size(); ++i) n += c[i] == "ATA";
    return n;
  }
};

TEST(WaitingLoop, ARingIsAnsweredAtOnceAndGreetedWithTenDots) {
  WaitingHost host(config_with(""));
  std::size_t writes_before = host.sim.line.writes().size();
  std::int64_t ring_at = -1;
  host.caller().then([&] { ring_at = host.sim.now(); }).ring().expect("\a").drop_carrier();
  waiting_pass(host.hs, host.flags);
  EXPECT_TRUE(host.caller().done());
  EXPECT_FALSE(host.flags.end_request);

  std::vector<std::pair<std::int64_t, char>> bytes = host.bytes_from(writes_before);
  std::string text;
  for (auto& b : bytes) text += b.second;
  ASSERT_THAT(text, StartsWith("ATA\r..........\r\n\r\n\a"));
  EXPECT_LE(bytes[0].first - ring_at, 1200) << "ATA comes in the pass that read the RING";
  // The dots follow the CONNECT (3 s after ATA), half a second apart (a
  // pause ends at the first clock step past it); the line ends and the bell
  // come half a second after the last dot.
  auto half_a_second = [](std::int64_t gap) { return gap >= 500 && gap < 555; };
  EXPECT_GE(bytes[4].first, bytes[0].first + 3000);
  for (int i = 5; i < 14; ++i) {
    EXPECT_PRED1(half_a_second, bytes[i].first - bytes[i - 1].first) << "dot " << i - 3;
  }
  EXPECT_PRED1(half_a_second, bytes[14].first - bytes[13].first);
  for (int i = 15; i < 19; ++i) EXPECT_EQ(bytes[i].first, bytes[14].first);
  EXPECT_EQ(host.hs.session.connect_baud, 2400);
  EXPECT_EQ(host.hs.session.local_mode, 0);
  EXPECT_THAT(host.received(), StartsWith("..........\r\n\r\n\a"));
  // The session is over: the waiting screen is back.
  EXPECT_EQ(host.row(11), centred("Waiting for Ring"));
}

TEST(WaitingLoop, RingbackAnswersOnlyASecondCallWithinAMinute) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> rings_s;  // seconds from the first ring
    int answered;                       // the ring answered with ATA, -1 none
  };
  // The gap since the previous ring decides. At 8 s or less it still counts as the same call; 9 s
  // to 60 s makes it the second call, which is answered; at 70 s the wait has lapsed and the ring
  // starts a new one. In the last case the ring at 82 s does that, and the one at 102 s, 20 s
  // later, is answered as index 4.
  const Case cases[] = {
      {"one long ringing call", {0, 6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 66, 72, 78, 84, 90}, -1},
      {"called again 20 s after the third ring", {0, 6, 12, 32}, 3},
      {"called again 9 s after", {0, 6, 12, 21}, 3},
      {"called again 8 s after: still the first call", {0, 6, 12, 20}, -1},
      {"called again 60 s after", {0, 6, 12, 72}, 3},
      {"called again 70 s after: waiting again", {0, 6, 12, 82}, -1},
      {"70 s after, then once more within the minute", {0, 6, 12, 82, 102}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaitingHost host(config_with("", true));
    std::size_t commands_before = host.sim.modem.commands().size();
    std::size_t writes_before = host.sim.line.writes().size();
    std::vector<std::int64_t> rang;
    std::string while_ringing;
    std::int64_t prev = 0;
    for (std::size_t i = 0; i < c.rings_s.size(); ++i) {
      // The table holds times from the first ring, but the script needs waits between rings: 0, 6,
      // 12, 32 becomes 0, 6, 6, 20 seconds.
      host.caller().wait((c.rings_s[i] - prev) * 1000).then([&] { rang.push_back(host.sim.now()); }).ring();
      // The ringback text has to be caught while the host is still waiting, as the screen is
      // repainted later. Every case has at least two rings, so this always runs.
      if (i == 1) host.caller().then([&] { while_ringing = host.row(11); });
      prev = c.rings_s[i];
    }
    if (c.answered >= 0) host.caller().expect("\a").drop_carrier();
    // 65 s after the last ring is longer than the minute a ringback wait lasts, so the host has
    // given up before the screen is checked.
    std::int64_t until = host.sim.now() + (c.rings_s.back() + 65) * 1000;
    while (host.sim.now() < until) waiting_pass(host.hs, host.flags);

    ASSERT_TRUE(host.caller().done());
    EXPECT_EQ(while_ringing, centred("Waiting for Ringback"));
    EXPECT_EQ(host.answers_since(commands_before), c.answered >= 0 ? 1 : 0);
    if (c.answered >= 0) {
      std::int64_t ata_at = -1;
      // Only writes made after start-up are searched, so the first A is the start of ATA.
      for (auto& b : host.bytes_from(writes_before)) {
        if (b.second == 'A') {
          ata_at = b.first;
          break;
        }
      }
      // The two limits together tie the answer to the expected ring: not before it, and no more
      // than 1.2 s after it.
      EXPECT_GE(ata_at, rang[static_cast<std::size_t>(c.answered)]);
      EXPECT_LE(ata_at - rang[static_cast<std::size_t>(c.answered)], 1200) << "answered on that ring";
      EXPECT_THAT(host.received(), StartsWith("..........\r\n\r\n\a"));
    }
    // Given up, or the session over: the waiting screen is painted afresh.
    EXPECT_EQ(host.row(11), centred("Waiting for Ring"));
    EXPECT_EQ(host.row(12), centred(" Ringback Enabled "));
    EXPECT_FALSE(host.flags.end_request);
  }
}

// A service manager's stop while a call is left ringing: the minute's wait
// hears it within a second, the call stays unanswered and the loop ends
// after the give-up's quiet second on the line.
TEST(WaitingLoop, ATerminationRequestEndsTheRingbackWait) {
  WaitingHost host(config_with("", true));
  std::size_t commands_before = host.sim.modem.commands().size();
  std::int64_t asked_at = -1;
  host.caller().ring().wait(5000).ring().wait(3000).then([&] {
    asked_at = host.sim.now();
    host.sim.termination_signal = SIGTERM;
  });
  waiting_loop(host.hs, host.flags);
  ASSERT_GE(asked_at, 0);
  EXPECT_LE(host.sim.now() - asked_at, 2100);
  EXPECT_EQ(host.answers_since(commands_before), 0);
  EXPECT_EQ(host.row(11), centred("Waiting for Ring"));
}

TEST(WaitingLoop, F1FlipsChatModeOneKeyPerPass) {
  WaitingHost host(config_with(""));
  ASSERT_EQ(host.hs.settings.chat_enabled, 1);
  ASSERT_EQ(host.row(14), centred("Chat Mode <ENABLED> "));
  host.keyboard().press_extended(pc_key::kF1).press_extended(pc_key::kF1 + 1).press('x').press_extended(pc_key::kF1);

  waiting_pass(host.hs, host.flags);
  EXPECT_EQ(host.hs.settings.chat_enabled, 0);
  EXPECT_EQ(host.row(14), centred("Chat Mode <DISABLED>"));
  // F2 and a letter: each takes its pass and changes nothing.
  waiting_pass(host.hs, host.flags);
  waiting_pass(host.hs, host.flags);
  EXPECT_EQ(host.hs.settings.chat_enabled, 0);
  EXPECT_EQ(host.row(14), centred("Chat Mode <DISABLED>"));
  waiting_pass(host.hs, host.flags);
  EXPECT_EQ(host.hs.settings.chat_enabled, 1);
  EXPECT_EQ(host.row(14), centred("Chat Mode <ENABLED> "));

  host.keyboard().press_extended(pc_key::kF1);
  waiting_pass(host.hs, host.flags);
  screen_clear(host.hs);
  waiting_screen(host.hs);
  EXPECT_EQ(host.row(14), centred("Chat Mode <DISABLED>"));
  EXPECT_FALSE(host.flags.end_request);
  EXPECT_THAT(host.console(), Not(HasSubstr(kFirst)));
}

TEST(WaitingLoop, EscEndsTheLoopInThePassThatReadsIt) {
  WaitingHost host(config_with(""));
  std::size_t sent = host.sim.line.sent().size();
  std::int64_t start = host.sim.now();
  host.keyboard().wait(5000).press(pc_key::kEscape).press(pc_key::kReturn);
  waiting_loop(host.hs, host.flags);
  EXPECT_TRUE(host.flags.end_request);
  EXPECT_GE(host.sim.now() - start, 5000);
  // The key comes after 5 s, which leaves about 1.1 s for the pass that reads it.
  EXPECT_LE(host.sim.now() - start, 6100);
  EXPECT_EQ(host.sim.line.sent().size(), sent);
  EXPECT_THAT(host.console(), Not(HasSubstr(kFirst)));  // the RETURN behind it was never read
}

TEST(WaitingLoop, ReturnStartsALocalSessionWithTheCursorShown) {
  WaitingHost host(config_with(""));
  std::size_t sent = host.sim.line.sent().size();
  std::size_t commands = host.sim.modem.commands().size();
  bool cursor_shown = false;
  int local_mode = -1;
  host.keyboard()
      .press(pc_key::kReturn)
      .expect(kFirst)
      .then([&] {
        cursor_shown = host.sim.video.cursor_visible();
        local_mode = host.hs.session.local_mode;
      })
      .type("john smith secret\r")
      .expect(kMenu)
      .type("G\r")
      .expect("comment")
      .type("N\r")
      .wait(3000)
      .press(pc_key::kEscape);
  waiting_loop(host.hs, host.flags);
  EXPECT_TRUE(host.keyboard().done());
  EXPECT_TRUE(cursor_shown);
  EXPECT_EQ(local_mode, 1);
  EXPECT_EQ(host.sim.line.sent().size(), sent);
  EXPECT_EQ(host.sim.modem.commands().size(), commands);
  EXPECT_THAT(host.log_masked(), HasSubstr("JOHN SMITH on locally on <TS>"));
  // Back at the waiting screen, cursor hidden, local mode kept until a call.
  EXPECT_FALSE(host.sim.video.cursor_visible());
  EXPECT_EQ(host.row(11), centred("Waiting for Ring"));
  EXPECT_EQ(host.hs.session.local_mode, 1);
}

TEST(WaitingLoop, AnExitTimeEndsTheLoopInThePassThatSeesItsMinute) {
  WaitingHost host(config_with("EVENT:1005\n"));
  ASSERT_EQ(host.hs.settings.event_mode, 1);
  host.sim.set_limit_ms(host.sim.now() + 3600 * 1000);
  waiting_loop(host.hs, host.flags);
  EXPECT_TRUE(host.flags.end_request);
  WallTime t = host.sim.clock.local_time();
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.minute, 5);
  EXPECT_LE(t.second, 2);
}

TEST(WaitingLoop, ACallerOnLineAcrossTheExitTimeEndsTheHostAfterTheSession) {
  WaitingHost host(config_with("EVENT:1005\n"));
  host.sim.set_limit_ms(host.sim.now() + 3600 * 1000);
  WallTime start = host.sim.clock.local_time();
  // The sum below counts from 10:00, so it is only right if the host starts within that minute. A
  // start at 10:00:20 would give a wait of 160 s.
  ASSERT_EQ(start.minute, 0);
  // Rings at 10:03, on line till after 10:06.
  std::int64_t to_ring = (3 * 60 - start.second) * 1000;
  // The two waits of 100 s carry the call from 10:03 past 10:06, so 10:05 goes by while the caller
  // is on line and no waiting pass can see it.
  host.caller()
      .wait(to_ring)
      .ring()
      .expect(kFirst)
      .type("john smith secret\r")
      .expect(kMenu)
      .wait(100000)
      .type("T\r")
      .expect(kMenu)
      .wait(100000)
      .type("G\r")
      .expect("comment")
      .type("N\r");
  waiting_loop(host.hs, host.flags);
  EXPECT_TRUE(host.caller().done());
  EXPECT_TRUE(host.flags.end_request);
  WallTime end = host.sim.clock.local_time();
  EXPECT_EQ(end.hour, 10);
  // Leaving at 10:06 or later shows that the session was not cut off at the exit time, and the
  // upper limit that the host did not go on waiting afterwards.
  EXPECT_GE(end.minute, 6);
  EXPECT_LE(end.minute, 8);
  EXPECT_THAT(host.log(), HasSubstr("\tOff normally on "));
}

TEST(WaitingLoop, AnExitTimeSeenInAPassSurvivesARingbackThatGivesUp) {
  // The poll sees 10:05:59, the RING comes a moment later and marks 10:06;
  // the ringback gives up a minute on, when the catch-up alone would say no.
  WaitingHost host(config_with("EVENT:1005\n", true));
  host.sim.clock.set_wall(WallTime{1994, 6, 15, 10, 5, 59, 3});
  host.caller().wait(950).ring();
  // This single pass includes the whole ringback wait of about a minute.
  waiting_pass(host.hs, host.flags);
  // Confirms that the ring fell in 10:06 as planned; otherwise the check of end_request would
  // prove nothing about this case.
  ASSERT_EQ(host.hs.mark_minute, 6);
  EXPECT_TRUE(host.flags.end_request);
  EXPECT_EQ(host.row(11), centred("Waiting for Ring"));
}

TEST(WaitingLoop, AFaxCallAfterALocalSessionIsGreetedOnTheLine) {
  WaitingHost host(config_with("FAX:Y\n"));
  ASSERT_EQ(host.hs.settings.fax_modem, 1);
  host.keyboard().press(pc_key::kReturn).expect(kFirst).type("john smith secret\r").expect(kMenu).type("G\r")
      .expect("comment").type("N\r");
  waiting_pass(host.hs, host.flags);
  ASSERT_TRUE(host.keyboard().done());
  ASSERT_EQ(host.hs.session.local_mode, 1);

  // The fax/modem answers by itself; the caller's first byte comes after
  // the pass has read the modem.
  std::size_t sent = host.sim.line.sent().size();
  host.sim.line.set_carrier(true);
  host.sim.line.send("\r", host.sim.now() + 1500);
  host.caller().expect_sent(kFirst).then([&] { host.sim.line.set_carrier(false); });
  waiting_pass(host.hs, host.flags);
  EXPECT_TRUE(host.caller().done());
  EXPECT_THAT(host.sim.line.sent().substr(sent), StartsWith("\r\n\r\n\a"));
  EXPECT_EQ(host.hs.session.local_mode, 0);
  EXPECT_EQ(host.hs.session.connect_baud, 2400);
}

// A fax/modem's carrier without a byte, and an ISDN ring that never brings
// a carrier: the waits for them hear a request to end too.
TEST(WaitingLoop, ATerminationRequestEndsTheFaxAndIsdnWaits) {
  for (const char* extra : {"FAX:Y\n", "ISDN:Y\n"}) {
    SCOPED_TRACE(extra);
    WaitingHost host(config_with(extra));
    if (host.hs.settings.fax_modem == 1) {
      host.sim.line.set_carrier(true);
    } else {
      host.sim.line.set_ring(true);
    }
    std::int64_t asked_at = -1;
    host.caller().wait(1500).then([&] {
      asked_at = host.sim.now();
      host.sim.termination_signal = SIGTERM;
    });
    waiting_loop(host.hs, host.flags);
    ASSERT_GE(asked_at, 0);
    EXPECT_LE(host.sim.now() - asked_at, 1100);
    EXPECT_EQ(host.hs.session.local_mode, 0);
  }
}

}  // namespace
