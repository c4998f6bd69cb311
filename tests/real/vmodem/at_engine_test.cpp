/*
 * Drives a virtual modem's command engine with bytes and times chosen by the test and checks what
 * reaches the host, the far end and the line. The engine is a state struct worked on by at_
 * functions, which add host text, far-end bytes and events to an AtOutput. Transcript keeps one
 * such struct and collects its output over a session. The modem starts in command mode, waits
 * while a call is answered or dialed, goes online on connect and returns to command mode by the
 * escape or at the end of the call. Times are passed in as arguments, so guard times can be tested
 * to the millisecond.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "real/vmodem/at_modem.h"

namespace {

// Host text is returned call by call, while events and to_peer keep growing. Checks on those two
// therefore compare with everything since the session began.
struct Transcript {
  AtModem m;
  std::vector<AtEvent> events;
  std::string to_peer;

  Transcript() { at_init(m); }

  // Feeds the host's bytes at time now, as the virtual modem does: after an
  // event that hands over to the line it goes on with the rest.
  std::string host(std::string_view bytes, std::int64_t now = 0) {
    AtOutput out;
    std::size_t done = 0;
    while (done < bytes.size()) {
      std::size_t n = at_from_host(m, reinterpret_cast<const std::uint8_t*>(bytes.data()) + done,
                                   bytes.size() - done, now, out);
      // The engine has to use up at least one byte per call; with 0 this loop would not move on.
      EXPECT_GT(n, 0u);
      done += n;
    }
    return take(out);
  }
  std::string take(AtOutput& out) {
    events.insert(events.end(), out.events.begin(), out.events.end());
    to_peer += out.to_peer;
    return out.to_host;
  }
  std::string tick(std::int64_t now) {
    AtOutput out;
    at_tick(m, now, out);
    return take(out);
  }
  std::string connect(std::int32_t speed, std::int64_t now = 0) {
    AtOutput out;
    at_connected(m, speed, now, out);
    return take(out);
  }
};

struct Case {
  const char* name;
  const char* setup;  // sent first, its output not checked
  const char* input;
  const char* expected;
};

class AtCommandLines : public ::testing::TestWithParam<Case> {};

TEST_P(AtCommandLines, GiveTheHostTheseBytes) {
  const Case& c = GetParam();
  Transcript t;
  // Runs on the same modem as the input, so its settings and its last line carry over. Most rows
  // switch the echo off here, so that their expected text holds just the answer.
  t.host(c.setup);
  EXPECT_EQ(t.host(c.input), c.expected);
  // None of these lines may involve the line, not even ATH0 when there is no call to hang up.
  EXPECT_TRUE(t.events.empty());
}

// Answers are text between CR LF pairs, or after V0 a number and a CR. Commands run from left to
// right and an error does not undo earlier ones: in ATV0Y the V0 has already run when Y fails, so
// the error comes as 4. Register values are shown with three digits, and a bare ? reads the
// register selected last. ATY, backspace, E0 leaves the line ATE0, since the backspace removes the
// Y. A/ repeats the last line at once, without waiting for a CR.
const Case kCommandLines[] = {
    {"plain", "", "AT\r", "AT\r\r\nOK\r\n"},
    {"lower_case", "", "at\r", "at\r\r\nOK\r\n"},
    {"mixed_case", "", "aT\r", "aT\r\r\nOK\r\n"},
    {"junk_before_at", "", "xyz+++AT\r", "xyz+++AT\r\r\nOK\r\n"},
    {"repeated_a", "", "AAT\r", "AAT\r\r\nOK\r\n"},
    {"blanks_between_commands", "", "AT E1 V1 Q0 X4\r", "AT E1 V1 Q0 X4\r\r\nOK\r\n"},
    {"typical_init_string", "", "AT&F E1 V1 S0=0 &C1 &D2 M1 L2\r", "AT&F E1 V1 S0=0 &C1 &D2 M1 L2\r\r\nOK\r\n"},
    {"echo_off", "ATE0\r", "AT\r", "\r\nOK\r\n"},
    {"numeric_results", "ATE0V0\r", "AT\r", "0\r"},
    {"numeric_error", "ATE0V0\r", "ATY\r", "4\r"},
    {"quiet", "ATE0Q1\r", "AT\r", ""},
    {"quiet_hides_errors_too", "ATE0Q1\r", "ATY\r", ""},
    {"unknown_command", "ATE0\r", "ATY\r", "\r\nERROR\r\n"},
    {"unknown_ampersand", "ATE0\r", "AT&Z\r", "\r\nERROR\r\n"},
    {"real_modem_init_string", "ATE0\r", "AT&F1E0V1Q0X4&C1&D2\\N3%C1&K3S0=0\r", "\r\nOK\r\n"},
    {"lone_backslash", "ATE0\r", "AT\\\r", "\r\nERROR\r\n"},
    {"percent_without_letter", "ATE0\r", "AT%1\r", "\r\nERROR\r\n"},
    {"lone_ampersand", "ATE0\r", "AT&\r", "\r\nERROR\r\n"},
    {"argument_too_big", "ATE0\r", "ATE2\r", "\r\nERROR\r\n"},
    {"endless_digits", "ATE0\r", "ATS0=99999999999999\r", "\r\nERROR\r\n"},
    {"register_out_of_range", "ATE0\r", "ATS200=1\r", "\r\nERROR\r\n"},
    {"register_value_too_big", "ATE0\r", "ATS7=256\r", "\r\nERROR\r\n"},
    {"register_set_and_read", "ATE0\r", "ATS0=2S0?\r", "\r\n002\r\n\r\nOK\r\n"},
    {"register_default_escape", "ATE0\r", "ATS2?\r", "\r\n043\r\n\r\nOK\r\n"},
    {"register_default_guard", "ATE0\r", "ATS12?\r", "\r\n050\r\n\r\nOK\r\n"},
    {"selected_register", "ATE0\r", "ATS7 =30 ?\r", "\r\n030\r\n\r\nOK\r\n"},
    {"numeric_register_read", "ATE0V0\r", "ATS12?\r", "050\r\n0\r"},
    {"error_keeps_what_ran_before", "ATE0\r", "ATV0Y\r", "4\r"},
    {"info", "ATE0\r", "ATI0\r", "\r\nCorvalen Plus virtual modem\r\n\r\nOK\r\n"},
    {"info_unknown", "ATE0\r", "ATI9\r", "\r\nERROR\r\n"},
    {"reset_restores_profile", "ATE0V0S12=10\r", "ATZ\rATS12?\r", "\r\nOK\r\nATS12?\r\r\n050\r\n\r\nOK\r\n"},
    {"factory_restores_profile", "ATE0Q1\r", "AT&F\r", "\r\nOK\r\n"},
    {"z_ends_the_line", "ATE0\r", "ATZY\r", "\r\nOK\r\n"},
    {"hang_up_without_call", "ATE0\r", "ATH0\r", "\r\nOK\r\n"},
    {"online_without_call", "ATE0\r", "ATO\r", "\r\nNO CARRIER\r\n"},
    {"backspace_edits", "ATE0\r", "ATY\bE0\r", "\r\nOK\r\n"},
    {"backspace_on_empty_line", "ATE0\r", "AT\b\b\r", "\r\nOK\r\n"},
    {"control_characters_ignored", "ATE0\r", "AT\nE\x01" "0\r", "\r\nOK\r\n"},
    {"high_bytes_are_an_error", "ATE0\r", "AT\xff\r", "\r\nERROR\r\n"},
    {"repeat_last_line", "ATE0\r", "ATS12?\rA/", "\r\n050\r\n\r\nOK\r\n\r\n050\r\n\r\nOK\r\n"},
    {"no_at_no_answer", "ATE0\r", "hello\r", ""},
    {"a_plus_without_guard", "ATE0\r", "a+++\r", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, AtCommandLines, ::testing::ValuesIn(kCommandLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AtEngine, OverlongLineIsAnErrorAndMemoryStaysBounded) {
  Transcript t;
  t.host("ATE0\r");
  // Far more than the engine keeps. The excess must be remembered until the CR, so that the host
  // gets a single ERROR for the whole line and not the result of a shortened one.
  std::string line = "AT" + std::string(10000, 'E') + "\r";
  EXPECT_EQ(t.host(line), "\r\nERROR\r\n");
  EXPECT_LE(t.m.line.size(), kAtLineMax);
  // The next line is unaffected.
  EXPECT_EQ(t.host("AT\r"), "\r\nOK\r\n");
}

TEST(AtEngine, AnswerAndDialHandOverToTheLine) {
  Transcript t;
  t.host("ATE0\r");
  AtOutput out;
  // Calls the engine directly, because host() would go on with the rest by itself. The ATH must
  // stay unread, as the answer event hands over to the line first.
  std::string_view in = "ATA\rATH\r";
  std::size_t n = at_from_host(t.m, reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), 0, out);
  EXPECT_EQ(n, 4u);  // stops after the A line
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].kind, AtEvent::Kind::answer);
  EXPECT_EQ(t.m.mode, AtMode::waiting);
  // There is no result yet; the host gets one when the line reports how the call went.
  EXPECT_EQ(out.to_host, "");

  Transcript d;
  d.host("ATE0\r");
  // Blanks are dropped from the dial string, while the T that follows the D is passed on in front
  // of the address.
  EXPECT_EQ(d.host("ATDT 127.0.0.1 : 2323\r"), "");
  ASSERT_EQ(d.events.size(), 1u);
  EXPECT_EQ(d.events[0].kind, AtEvent::Kind::dial);
  EXPECT_EQ(d.events[0].dial, "T127.0.0.1:2323");
}

TEST(AtEngine, AKeyWhileDialingAbandonsTheCall) {
  Transcript t;
  t.host("ATE0\r");
  t.host("ATDhost:23\r\n");  // the line feed after CR does not abort
  ASSERT_EQ(t.events.size(), 1u);
  EXPECT_EQ(t.m.mode, AtMode::waiting);
  // A single byte is enough. The host gets its result at once, and the hang_up event tells the
  // line to give up the attempt.
  EXPECT_EQ(t.host("x"), "\r\nNO CARRIER\r\n");
  ASSERT_EQ(t.events.size(), 2u);
  EXPECT_EQ(t.events[1].kind, AtEvent::Kind::hang_up);
  EXPECT_EQ(t.m.mode, AtMode::command);
}

struct ResultCase {
  const char* setup;
  AtResult result;
  // Used for connect rows; the others leave it at 0.
  std::int32_t speed;
  const char* expected;
};

class AtLineResults : public ::testing::TestWithParam<ResultCase> {};

TEST_P(AtLineResults, AreReportedAsTheSettingsSay) {
  const ResultCase& c = GetParam();
  Transcript t;
  t.host(c.setup);
  AtOutput out;
  // The results come in by three ways: connect brings a speed, ringing is reported while a dialed
  // call is waiting, and the others end the call.
  if (c.result == AtResult::connect) {
    at_connected(t.m, c.speed, 0, out);
  } else if (c.result == AtResult::ringing) {
    // Dials first, so that there is a waiting call for the far end to ring in. What the dialing
    // itself produces goes to the transcript and not into out.
    t.host("ATDhost:1\r");
    at_far_end_ringing(t.m, out);
  } else {
    at_call_ended(t.m, c.result, out);
  }
  EXPECT_EQ(out.to_host, c.expected);
}

// X sets how much the host is told. With the default X4 the speed follows CONNECT and BUSY has its
// own result; X1 turns BUSY into NO CARRIER, and X0 leaves out the speed and says nothing about
// ringing. After V0 a speed with its own code gives that code, so 2400 gives 10, while 12345 has
// none and falls back to the 1 of a plain CONNECT.
const ResultCase kLineResults[] = {
    {"ATE0\r", AtResult::connect, 19200, "\r\nCONNECT 19200\r\n"},
    {"ATE0\r", AtResult::connect, 2400, "\r\nCONNECT 2400\r\n"},
    {"ATE0\r", AtResult::connect, 16800, "\r\nCONNECT 16800\r\n"},
    {"ATE0V0\r", AtResult::connect, 2400, "10\r"},
    {"ATE0V0\r", AtResult::connect, 12345, "1\r"},
    {"ATE0X0\r", AtResult::connect, 19200, "\r\nCONNECT\r\n"},
    {"ATE0V0X0\r", AtResult::connect, 19200, "1\r"},
    {"ATE0\r", AtResult::busy, 0, "\r\nBUSY\r\n"},
    {"ATE0V0\r", AtResult::busy, 0, "7\r"},
    {"ATE0X1\r", AtResult::busy, 0, "\r\nNO CARRIER\r\n"},
    {"ATE0\r", AtResult::no_answer, 0, "\r\nNO ANSWER\r\n"},
    {"ATE0V0\r", AtResult::no_answer, 0, "8\r"},
    {"ATE0\r", AtResult::no_carrier, 0, "\r\nNO CARRIER\r\n"},
    {"ATE0V0\r", AtResult::no_carrier, 0, "3\r"},
    {"ATE0\r", AtResult::ringing, 0, "\r\nRINGING\r\n"},
    {"ATE0X0\r", AtResult::ringing, 0, ""},
    {"ATE0Q1\r", AtResult::connect, 2400, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, AtLineResults, ::testing::ValuesIn(kLineResults));

TEST(AtEngine, RingsAndAutoAnswerAfterS0Rings) {
  Transcript t;
  t.host("ATE0S0=2\r");
  AtOutput out;
  // With S0=2 the first ring is just reported. The second brings the ring count up to S0 and
  // raises the answer event.
  at_ring(t.m, out);
  EXPECT_EQ(out.to_host, "\r\nRING\r\n");
  EXPECT_TRUE(out.events.empty());
  at_ring(t.m, out);
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].kind, AtEvent::Kind::answer);
  EXPECT_EQ(t.m.p.s[kSRingCount], 2);

  Transcript manual;  // S0=0: rings until the host answers
  manual.host("ATE0V0\r");
  AtOutput o2;
  for (int i = 0; i < 20; ++i) at_ring(manual.m, o2);
  EXPECT_TRUE(o2.events.empty());
  EXPECT_EQ(o2.to_host.substr(0, 4), "2\r2\r");
  // The count has to return to 0 when the ringing stops, or the next call would start partway to
  // the automatic answer.
  at_rings_stopped(manual.m);
  EXPECT_EQ(manual.m.p.s[kSRingCount], 0);
}

TEST(AtEngine, OnlineBytesPassToTheFarEnd) {
  Transcript t;
  t.host("ATE0\r");
  t.connect(19200, 0);
  EXPECT_TRUE(at_carrier(t.m));
  // Online, a command line is data like anything else: five seconds of quiet before it make no
  // difference, and no hang_up event follows.
  EXPECT_EQ(t.host("ATH\r", 5000), "");
  EXPECT_EQ(t.to_peer, "ATH\r");
  EXPECT_TRUE(t.events.empty());
}

struct EscapeCase {
  const char* name;
  std::vector<std::pair<std::int64_t, const char*>> sends;  // time, bytes
  std::int64_t check_at;
  bool escaped;
  const char* peer;  // what the far end has been given by then
};

class AtEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(AtEscape, NeedsTheGuardTimes) {
  const EscapeCase& c = GetParam();
  Transcript t;
  t.host("ATE0\r");
  t.connect(2400, 0);
  for (const auto& [when, bytes] : c.sends) {
    // Ticking before each write lets a guard time that has already run out be decided first. No OK
    // may come this early, since the sequence is not complete.
    EXPECT_EQ(t.tick(when), "");
    t.host(bytes, when);
  }
  EXPECT_EQ(t.tick(c.check_at), c.escaped ? "\r\nOK\r\n" : "");
  EXPECT_EQ(t.m.mode, c.escaped ? AtMode::command : AtMode::online);
  EXPECT_EQ(t.to_peer, c.peer);
  // The escape changes the mode and leaves the call itself up.
  EXPECT_TRUE(t.m.call_up);
}

// The guard time is 1000 ms here and is needed on both sides. spaced_pluses just meets it:
// connected at 0, first plus at 1000, last at 1400, OK at 2400. no_guard_before fails because its
// pluses come 500 ms after the connect. In pluses_too_far_apart 1100 ms lie between the first two,
// so the first no longer counts and the other two are not enough. When no escape comes about, the
// far end must get the pluses after all.
const EscapeCase kEscapes[] = {
    {"spaced_pluses", {{1000, "+"}, {1200, "+"}, {1400, "+"}}, 2400, true, ""},
    {"one_block", {{3000, "+++"}}, 4000, true, ""},
    {"host_timing", {{1000, "data"}, {2010, "+"}, {2060, "+"}, {2110, "+"}}, 3110, true, "data"},
    {"not_yet_after", {{3000, "+++"}}, 3900, false, ""},  // undecided: still held
    {"no_guard_before", {{500, "+++"}}, 5000, false, "+++"},
    {"data_right_before", {{3000, "a+++"}}, 9000, false, "a+++"},
    {"data_right_after", {{3000, "+++"}, {3500, "x"}}, 9000, false, "+++x"},
    {"four_pluses", {{3000, "++++"}}, 9000, false, "++++"},
    {"pluses_too_far_apart", {{3000, "+"}, {4100, "+"}, {4200, "+"}}, 9000, false, "+++"},
};

INSTANTIATE_TEST_SUITE_P(Table, AtEscape, ::testing::ValuesIn(kEscapes),
                         [](const auto& info) { return std::string(info.param.name); });

// Plus signs after a guard time of quiet are held back until the guard time
// after them decides. Each step writes bytes (or only lets time pass) and
// says what the far end has been given by then.
struct HoldStep {
  std::int64_t at;
  const char* bytes;  // nullptr: time passes, nothing is written
  const char* peer;
};

struct HoldCase {
  const char* name;
  std::vector<HoldStep> steps;
};

class AtHeldPluses : public ::testing::TestWithParam<HoldCase> {};

TEST_P(AtHeldPluses, GoOutLateOrNotAtAll) {
  const HoldCase& c = GetParam();
  Transcript t;
  t.host("ATE0\r");
  t.connect(2400, 0);
  for (const HoldStep& step : c.steps) {
    // Nothing ticks before a write, so the write itself has to notice that a guard time has run
    // out, as in no_tick_between.
    if (step.bytes != nullptr) t.host(step.bytes, step.at);
    else t.tick(step.at);
    EXPECT_EQ(t.to_peer, step.peer) << "at " << step.at;
  }
  // None of the rows may end in an escape, not even those that had three pluses held for a while.
  EXPECT_EQ(t.m.mode, AtMode::online);
}

// A plus written at 2000 after quiet is held until 3000. A second one at 2100 moves that to 3100,
// so at 3099 both are still held. A fourth plus rules out an escape, and all four go out at once.
// In late_plus_starts_anew the plus at 3000 comes a full guard time after the first: it lets the
// first one go and is itself held until 4000. In "x+" there is no quiet before the plus, so it is
// not held.
const HoldCase kHeldPluses[] = {
    {"plus_then_data", {{2000, "+", ""}, {2500, "x", "+x"}}},
    {"lone_plus_after_the_guard", {{2000, "+", ""}, {2999, nullptr, ""}, {3000, nullptr, "+"}}},
    {"two_pluses_after_the_guard",
     {{2000, "+", ""}, {2100, "+", ""}, {3099, nullptr, ""}, {3100, nullptr, "++"}}},
    {"three_pluses_then_data", {{2000, "+++", ""}, {2900, "ok", "+++ok"}}},
    {"fourth_plus", {{2000, "+++", ""}, {2100, "+", "++++"}}},
    {"data_then_plus_is_not_held", {{2000, "x+", "x+"}}},
    {"late_plus_starts_anew", {{2000, "+", ""}, {3000, "+", "+"}, {4000, nullptr, "++"}}},
    {"no_tick_between", {{2000, "+", ""}, {3500, "y", "+y"}}},
};

INSTANTIATE_TEST_SUITE_P(Table, AtHeldPluses, ::testing::ValuesIn(kHeldPluses),
                         [](const auto& info) { return std::string(info.param.name); });

// The line asks for a turn when the guard time decides, not later.
TEST(AtEngine, HeldPlusesAskForATurnWhenTheGuardTimeDecides) {
  Transcript t;
  t.host("ATE0\r");
  t.connect(2400, 0);
  EXPECT_EQ(at_next_wakeup_ms(t.m), -1);
  t.host("+", 2000);
  // The value is a point in time and not a delay: 2000 plus the guard time of 1000. Each further
  // plus moves it.
  EXPECT_EQ(at_next_wakeup_ms(t.m), 3000);
  t.host("+", 2400);
  EXPECT_EQ(at_next_wakeup_ms(t.m), 3400);
  t.host("+", 2500);
  // With the third plus an escape has become possible, and the decision is due 20 ms earlier than
  // after one or two: 3480 instead of 3500. A tick at that very moment must already give the OK.
  EXPECT_EQ(at_next_wakeup_ms(t.m), 2500 + 1000 - 20);
  EXPECT_EQ(t.tick(3480), "\r\nOK\r\n");
  EXPECT_EQ(at_next_wakeup_ms(t.m), -1);
  EXPECT_EQ(t.to_peer, "");
}

// Dropping DTR is no escape: what was held goes out before the call ends.
TEST(AtEngine, HeldPlusesGoOutWhenDtrDrops) {
  Transcript t;
  t.host("ATE0\r");
  t.connect(2400, 0);
  // Held after two seconds of quiet, so the far end has neither plus when DTR drops.
  t.host("++", 2000);
  AtOutput out;
  at_dtr_dropped(t.m, out);
  t.take(out);
  EXPECT_EQ(t.to_peer, "++");
  ASSERT_EQ(t.events.size(), 1u);
  EXPECT_EQ(t.events[0].kind, AtEvent::Kind::hang_up);
}

TEST(AtEngine, EscapeCharacterAndGuardTimeComeFromTheRegisters) {
  Transcript t;
  // S2 holds the escape character, 45 being '-', and S12 the guard time in steps of 20 ms, so 10
  // means 200 ms. The dashes at 300 have enough quiet before them for that, but would not for the
  // default of 50 steps.
  t.host("ATE0S2=45S12=10\r");
  t.connect(2400, 0);
  t.host("---", 300);
  EXPECT_EQ(at_next_wakeup_ms(t.m), 300 + 200 - 20);
  EXPECT_EQ(t.tick(500), "\r\nOK\r\n");

  Transcript off;  // an escape character above 127 turns the escape off
  off.host("ATE0S2=200\r");
  off.connect(2400, 0);
  off.host("+++", 5000);
  // Nothing is held when the escape is off, so there is no decision to wake up for and the pluses
  // are plain data.
  EXPECT_EQ(at_next_wakeup_ms(off.m), -1);
  EXPECT_EQ(off.tick(9000), "");
  EXPECT_EQ(off.m.mode, AtMode::online);
}

TEST(AtEngine, BackOnlineAndHangUpAfterTheEscape) {
  Transcript t;
  t.host("ATE0\r");
  t.connect(9600, 0);
  t.host("+++", 2000);
  EXPECT_EQ(t.tick(3000), "\r\nOK\r\n");
  // The call stayed up during the escape, so ATO goes back to it and repeats the speed given at
  // connect.
  EXPECT_EQ(t.host("ATO\r", 4000), "\r\nCONNECT 9600\r\n");
  EXPECT_EQ(t.m.mode, AtMode::online);
  t.host("+++", 6000);
  t.tick(7000);
  EXPECT_EQ(t.host("ATA\r", 8000), "\r\nERROR\r\n");  // a call is up already
  EXPECT_EQ(t.host("ATD1:2\r", 8000), "\r\nERROR\r\n");
  EXPECT_EQ(t.host("ATH0\r", 8000), "\r\nOK\r\n");
  // The single event belongs to ATH0: the refused ATA and ATD raised none, so the line is not
  // asked to start a second call.
  ASSERT_EQ(t.events.size(), 1u);
  EXPECT_EQ(t.events[0].kind, AtEvent::Kind::hang_up);
  EXPECT_FALSE(t.m.call_up);
  EXPECT_FALSE(at_carrier(t.m));
}

TEST(AtEngine, DtrDropFollowsAmpersandD) {
  // &D chooses what a drop of DTR does during a call: 0 ignores it, 1 returns to command mode and
  // leaves the call up, 2 hangs up, and 3 hangs up and resets the modem's settings.
  struct {
    const char* setup;
    bool hangs_up;
    AtMode mode_after;
    const char* output;
  } cases[] = {
      {"ATE0&D2\r", true, AtMode::command, "\r\nNO CARRIER\r\n"},
      {"ATE0&D3V0\r", true, AtMode::command, "\r\nNO CARRIER\r\n"},  // reset first: verbose again
      {"ATE0&D1\r", false, AtMode::command, "\r\nOK\r\n"},
      {"ATE0&D0\r", false, AtMode::online, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup);
    Transcript t;
    t.host(c.setup);
    t.connect(2400, 0);
    AtOutput out;
    at_dtr_dropped(t.m, out);
    EXPECT_EQ(out.events.size(), c.hangs_up ? 1u : 0u);
    EXPECT_EQ(t.m.call_up, !c.hangs_up);
    EXPECT_EQ(t.m.mode, c.mode_after);
    EXPECT_EQ(out.to_host, c.output);
  }
  Transcript idle;  // no call: nothing happens
  AtOutput out;
  at_dtr_dropped(idle.m, out);
  EXPECT_TRUE(out.events.empty());
  EXPECT_EQ(out.to_host, "");
}

// A call the line ends with the carrier up: the carrier goes at once, the
// result waits to be released, and nothing the engine says later overtakes
// it. Without a carrier to lose (&C0, or no call yet) it comes at once.
TEST(AtEngine, TheResultOfALostCarrierWaitsForTheHost) {
  Transcript t;
  t.host("ATE0\r");
  t.connect(2400);
  AtOutput out;
  // The carrier is already gone while the text is still held back, so a host that watches the
  // carrier can see the loss before NO CARRIER arrives among its input.
  at_call_ended(t.m, AtResult::no_carrier, out);
  EXPECT_EQ(out.to_host, "");
  EXPECT_FALSE(at_carrier(t.m));
  at_release_held(t.m, out);
  EXPECT_EQ(out.to_host, "\r\nNO CARRIER\r\n");
  at_release_held(t.m, out);
  EXPECT_EQ(out.to_host, "\r\nNO CARRIER\r\n") << "given once";

  t.connect(2400);
  AtOutput again;
  at_call_ended(t.m, AtResult::no_carrier, again);
  // Nobody has released the result this time. The next command line brings it out, in front of its
  // own OK.
  EXPECT_EQ(t.host("AT\r"), "\r\nNO CARRIER\r\n\r\nOK\r\n");

  Transcript always_on;
  always_on.host("ATE0&C0\r");
  always_on.connect(2400);
  AtOutput now;
  at_call_ended(always_on.m, AtResult::no_carrier, now);
  EXPECT_EQ(now.to_host, "\r\nNO CARRIER\r\n");
}

TEST(AtEngine, CarrierFollowsTheCallUnlessAmpersandC0) {
  Transcript t;
  EXPECT_FALSE(at_carrier(t.m));
  // Takes effect without a call: from here on the carrier is reported as present although nobody
  // is connected.
  t.host("AT&C0\r");
  EXPECT_TRUE(at_carrier(t.m));
}

TEST(AtEngine, ViewListsSettingsAndRegisters) {
  Transcript t;
  // The listing shows E0 because commands run in order and the echo is already off when &V is
  // reached. Looking for pieces of the text leaves the layout around them free to change.
  std::string v = t.host("ATE0&V\r");
  EXPECT_NE(v.find("E0 Q0 V1 X4 &C1 &D2"), std::string::npos);
  EXPECT_NE(v.find("S12:050"), std::string::npos);
  EXPECT_NE(v.find("S37:000"), std::string::npos);
}

}  // namespace
