/*
 * Runs the modem layer against a simulated host, whose line, Hayes modem, caller and clock stand
 * in for the real ones. A test scripts what the modem or caller will do and when, calls one modem
 * function, then checks the bytes on the line, the stored response, the port's state and the time
 * that passed on the simulated clock. Reading fills hs.response, which modem_connect and
 * modem_hang_up then act on, so many tests set that field directly instead of reading first.
 * Expected times allow for pauses that end at a 10 ms clock step.
 */
#include "comm/modem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "comm/serial_port.h"
#include "sim/sim_host.h"

namespace {

using testing::HasSubstr;

struct Modem : testing::Test {
  explicit Modem(HayesOptions options = {}) : h(std::move(options)) {
    // The port starts at 2400, which later tests rely on when they check that its speed was left
    // alone.
    port_configure(*h.hs, h.port(), 2400, 'N', 8, 1);
  }
  HostState& hs() { return *h.hs; }
  SimLine& line() { return h.sim.line; }
  SimHost h;
};

// 200 characters go out as 83, 83 and 34 with a CR LF after each full stretch, none after the
// remainder. The cycling alphabet makes a lost or doubled character show.
TEST_F(Modem, SendBreaksALongTextAfterEvery83Characters) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += static_cast<char>('a' + i % 26);
  modem_send(hs(), text, 1000);
  // The send may return with bytes still queued, so the line is compared after the queue has
  // emptied.
  port_wait_sent(hs(), h.port());
  EXPECT_EQ(line().sent(), text.substr(0, 83) + "\r\n" + text.substr(83, 83) + "\r\n" + text.substr(166));
}

TEST_F(Modem, SendWaitsForRoomHoweverLongItTakes) {
  line().set_accepting(false);
  std::string text(3000, 'x');
  h.sim.caller.wait(4500).then([&] { line().set_accepting(true); });
  std::int64_t start = h.sim.now();
  modem_send(hs(), text, 1000);  // its 1 s time-out passes four times meanwhile
  EXPECT_GE(h.since(start), 4500);
  port_wait_sent(hs(), h.port());
  std::string sent = line().sent();
  // 3000 / 83 is 36 full stretches, each adding CR LF: 3072 bytes in total.
  EXPECT_EQ(sent.size(), 3000u + 2 * (3000 / 83));
  EXPECT_EQ(sent.find_first_not_of("x\r\n"), std::string::npos);
}

// The pause also follows the last character, so four characters take four pauses, 200 to 240 ms.
// An empty string sends nothing.
TEST_F(Modem, PacedSendLeaves50MsAfterEveryCharacter) {
  std::int64_t start = h.sim.now();
  modem_send_paced(hs(), "ATZ\r");
  EXPECT_EQ(line().sent(), "ATZ\r");
  ASSERT_EQ(line().writes().size(), 4u);
  for (int i = 1; i < 4; ++i) {
    std::int64_t gap = line().writes()[i].at - line().writes()[i - 1].at;
    EXPECT_GE(gap, 50);
    EXPECT_LE(gap, 60);
  }
  EXPECT_GE(h.since(start), 200);
  EXPECT_LE(h.since(start), 240);
  modem_send_paced(hs(), "");
  EXPECT_EQ(line().sent(), "ATZ\r");
}

TEST_F(Modem, ReadResponseCollectsOneLine) {
  struct Case {
    std::string from_modem;
    std::int32_t timeout;
    std::string response;
    std::int64_t elapsed;  // until the read ends, +- one clock step
  };
  const Case cases[] = {
      {"\r\nCONNECT 2400\r\n", 5000, "CONNECT 2400", 100},  // 100 ms after the last line end
      {"OK", 1000, "OK", 1000},                             // no line end: the whole time-out
      {"\r\nOK\r\n\r\nRING\r\n", 1000, "OKRING", 100},      // lines arriving together join
      {"", 1000, "", 1000},                                 // silence
      {"\r\n", 5000, "", 100},                              // a lone line end only shortens the wait
      {std::string("NO\0ISE\r\n", 8), 1000, "NO", 100},     // a NUL ends the text
  };
  // Each case gets a host of its own, so neither unread bytes nor a pending wait carries over to
  // the next. The NUL case passes its length of 8, since a plain literal would stop at the NUL.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response);
    SimHost fresh;
    fresh.sim.line.send(c.from_modem);
    std::int64_t start = fresh.sim.now();
    modem_read_response(*fresh.hs, c.timeout);
    EXPECT_EQ(fresh.hs->response.view(), c.response);
    EXPECT_NEAR(static_cast<double>(fresh.since(start)), static_cast<double>(c.elapsed), 10);
  }
}

TEST_F(Modem, ReadResponseKeepsLinesApartWhenTheyComeLater) {
  line().send("\r\nOK\r\n");
  // RING comes 500 ms in, long after the 100 ms that the first read waits beyond a line end, so it
  // is left for the second read.
  line().send("\r\nRING\r\n", h.sim.now() + 500);
  modem_read_response(hs(), 1000);
  EXPECT_EQ(hs().response.view(), "OK");
  modem_read_response(hs(), 1000);
  EXPECT_EQ(hs().response.view(), "RING");
}

// Of the 130 letters 127 fit the response, and the other 3 must still be in the receive queue.
TEST_F(Modem, ReadResponseStopsAt127Characters) {
  std::string long_line;
  for (int i = 0; i < 130; ++i) long_line += static_cast<char>('A' + i % 26);
  line().send(long_line);
  modem_read_response(hs(), 1000);
  EXPECT_EQ(hs().response.view(), long_line.substr(0, 127));
  EXPECT_EQ(port_rx_count(h.port()), 3) << "the rest stays for the next read";
}

// Whatever a peer keeps sending, a read lasts at most its time-out and one
// second more, and takes at most 127 bytes, line ends among them; what it
// did not take stays for the next read.
TEST(ModemReadResponse, EndsWhateverKeepsArriving) {
  struct Case {
    const char* name;
    std::string each;     // sent again and again
    std::int64_t period;  // ms between them
    int times;
    std::int32_t timeout;
    std::string response;
  };
  const Case cases[] = {
      {"a CR every 50 ms", "\r", 50, 400, 2000, ""},
      {"an LF every 50 ms", "\n", 50, 400, 2000, ""},
      {"a CR every 90 ms, within the joining wait", "\r", 90, 400, 10000, ""},
      {"a letter well inside each time-out", "x", 700, 400, 1000, "xxx"},
      {"a burst of line ends", std::string(300, '\r'), 0, 1, 10000, ""},
  };
  // The repeated cases keep sending far past the limit: a CR every 50 ms, 400 times, lasts 20 s
  // against a bound of about 3 s. For the letters the limit is 2000 ms, so those at 0, 700 and
  // 1400 are taken and the one at 2100 comes too late.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimHost fresh;
    port_configure(*fresh.hs, fresh.port(), 2400, 'N', 8, 1);
    const std::int64_t start = fresh.sim.now();
    for (int i = 0; i < c.times; ++i) fresh.sim.line.send(c.each, start + i * c.period);
    modem_read_response(*fresh.hs, c.timeout);
    const std::int64_t took = fresh.since(start);
    EXPECT_LE(took, c.timeout + 1010);
    EXPECT_EQ(fresh.hs->response.view(), c.response);
    if (c.times == 1) {
      // The 173 bytes left over may be in the receive queue or still on the line, so both are
      // counted.
      EXPECT_EQ(port_rx_count(fresh.port()) + fresh.sim.line.waiting(), 300u - 127u) << "the rest stays";
    }
  }
}

// A request to end cuts a read short: it takes what has arrived and waits
// for nothing more.
TEST(ModemReadResponse, HearsARequestToEnd) {
  SimHost fresh;
  fresh.sim.line.send("\r\nOK\r\n");
  // Lets the reply arrive before the request to end, since the read will then wait for nothing
  // more.
  fresh.sim.run_for(50);
  fresh.sim.termination_signal = SIGTERM;
  std::int64_t start = fresh.sim.now();
  modem_read_response(*fresh.hs, 5000);
  EXPECT_EQ(fresh.hs->response.view(), "OK");
  EXPECT_LE(fresh.since(start), 10);

  // Cleared so that the second read really starts waiting; the request then comes 3000 ms in, one
  // second before RING. The empty response also shows that the earlier OK does not linger.
  fresh.sim.termination_signal = 0;
  fresh.sim.caller.wait(3000).then([&] { fresh.sim.termination_signal = SIGTERM; });
  fresh.sim.line.send("RING", fresh.sim.now() + 4000);
  start = fresh.sim.now();
  modem_read_response(*fresh.hs, 10000);
  EXPECT_EQ(fresh.hs->response.view(), "");
  EXPECT_LE(fresh.since(start), 3010);
}

// A known speed matches as a prefix, so 24000 gives 2400 and 12000 gives 1200, and text ahead of
// CONNECT does not matter. A bare CONNECT means 300, but with a trailing space or an unlisted
// number the result is 0.
TEST(ModemConnect, SpeedTable) {
  struct Case {
    std::string response;
    std::int32_t speed;
  };
  const Case cases[] = {
      {"CONNECT 115200", 115200}, {"CONNECT 57600", 57600},   {"CONNECT 38400", 38400},
      {"CONNECT 19200", 19200},   {"CONNECT 14400", 14400},   {"CONNECT 9600", 9600},
      {"CONNECT 7200", 7200},     {"CONNECT 4800", 4800},     {"CONNECT 2400", 2400},
      {"CONNECT 1200", 1200},     {"CONNECT", 300},           {"CONNECT 24000", 2400},
      {"CONNECT 9600/ARQ", 9600}, {"CONNECT 12000", 1200},    {"CONNECT 16800", 0},
      {"CONNECT 300", 0},         {"CONNECT ", 0},            {"OK", 0},
      {"RINGCONNECT 2400", 2400},
  };
  for (const Case& c : cases) EXPECT_EQ(modem_connect_speed(c.response), c.speed) << c.response;
}

TEST_F(Modem, ConnectSetsThePortToTheConnectionSpeed) {
  // The cases share one port, and each speed differs from the one before it (2400, 300, 2400,
  // 14400), so every step has to change the port.
  for (auto [response, speed] : {std::pair<const char*, std::int32_t>{"CONNECT", 300}, {"CONNECT 24000", 2400},
                                 {"CONNECT 14400/ARQ", 14400}}) {
    SCOPED_TRACE(response);
    line().clear_sent();
    ASSERT_TRUE(hs().response.assign(response));
    modem_connect(hs());
    EXPECT_EQ(hs().session.connect_baud, speed);
    EXPECT_EQ(line().speed(), speed);
    EXPECT_EQ(line().sent(), "") << "a known speed needs no answer";
  }
}

TEST_F(Modem, ConnectWithAnUnknownSpeedAnswersAgain) {
  // Set beforehand because the modem gives this text in reply to the ATA that modem_connect sends.
  h.sim.modem.options().connect_text = "CONNECT 9600";
  ASSERT_TRUE(hs().response.assign("CONNECT 16800"));
  std::int64_t start = h.sim.now();
  modem_connect(hs());
  EXPECT_EQ(line().sent(), "ATA\r");
  EXPECT_EQ(hs().session.connect_baud, 9600);
  EXPECT_EQ(line().speed(), 9600);
  EXPECT_LT(h.since(start), 10000);
}

// With no response to go on, the first ATA goes out at once and each of the five silent reads is
// followed by another, which makes six. Five reads of 10010 ms and six commands of four paced
// characters come to 51490 ms.
TEST_F(Modem, ConnectGivesUpAfterFiveSilentReads) {
  h.sim.modem.options().reply = HayesReply::kSilent;
  hs().response.clear();
  std::int64_t start = h.sim.now();
  modem_connect(hs());
  EXPECT_EQ(hs().session.connect_baud, 0);
  EXPECT_EQ(h.sim.modem.commands(), std::vector<std::string>(6, "ATA"));
  // Every pause ends at the first clock step after it: 60 ms per paced character.
  EXPECT_NEAR(static_cast<double>(h.since(start)), 5 * 10010 + 6 * 4 * 60, 30);
}

TEST_F(Modem, ConnectEndsAtOnceOnNoCarrier) {
  ASSERT_TRUE(hs().response.assign("NO CARRIER"));
  std::int64_t start = h.sim.now();
  modem_connect(hs());
  EXPECT_EQ(hs().session.connect_baud, 0);
  EXPECT_EQ(line().speed(), 2400) << "the port speed is not touched";
  EXPECT_EQ(line().sent(), "");
  EXPECT_EQ(h.since(start), 0);
}

// RING in the response leads to another read rather than an ATA, and the CONNECT arriving 2000 ms
// later settles the speed.
TEST_F(Modem, ConnectAfterRingWaitsForTheNextLineWithoutAnswering) {
  ASSERT_TRUE(hs().response.assign("RING"));
  line().send("\r\nCONNECT 1200\r\n", h.sim.now() + 2000);
  modem_connect(hs());
  EXPECT_EQ(line().sent(), "");
  EXPECT_EQ(hs().session.connect_baud, 1200);
}

// connect_baud keeps its preset 19200 despite the reported 2400, and the port staying at 2400
// shows that baud_rate is not applied to it here either.
TEST_F(Modem, ConnectWithALockedSpeedNeverReconfigures) {
  hs().settings.baud_locked = 1;
  hs().settings.baud_rate = 19200;
  hs().session.connect_baud = 19200;
  hs().settings.debug = 1;
  ASSERT_TRUE(hs().response.assign("CONNECT 2400"));
  modem_connect(hs());
  EXPECT_EQ(hs().session.connect_baud, 19200);
  EXPECT_EQ(line().speed(), 2400);
  EXPECT_EQ(h.sim.console.text(), "Modem Connect Response :CONNECT 2400\nBaud rate locked at 19200\n");
}

// A whole answer: RING, ATA, CONNECT, then the hang-up through the escape.
TEST_F(Modem, AnswerACallAndHangUpWithTheHangUpString) {
  hs().settings.hangup_defined = 1;
  ASSERT_TRUE(hs().settings.modem_hangup.assign("ATH0\r"));
  h.sim.caller.ring();
  modem_read_response(hs(), 1000);
  ASSERT_THAT(hs().response.view(), HasSubstr("RING"));
  modem_send(hs(), "ATA\r", 1000);
  modem_read_response(hs(), 10000);
  modem_connect(hs());
  EXPECT_EQ(hs().session.connect_baud, 2400);
  ASSERT_TRUE(h.sim.modem.online());

  modem_send(hs(), "Goodbye\r\n", 1000);
  // This silent read leaves the response empty, which is what makes the hang-up send its sequence
  // twice.
  modem_read_response(hs(), 2000);  // logoff's read: nothing came
  line().clear_sent();
  std::int64_t start = h.sim.now();
  modem_hang_up(hs(), h.port());
  // The comparison stops after the nine characters of the farewell, so anything reaching the
  // caller later does not matter.
  EXPECT_EQ(h.sim.modem.caller_received().substr(0, 9), "Goodbye\r\n");
  // One escape and one hang-up are counted although the sequence goes twice: the first round has
  // already ended the call.
  EXPECT_EQ(h.sim.modem.escapes(), 1);
  EXPECT_EQ(h.sim.modem.hang_ups(), 1);
  EXPECT_EQ(port_carrier(h.port()), 0);
  // The buffer was empty on entry: the escape and the string go twice.
  EXPECT_EQ(line().sent(), "+++ATH0\r+++ATH0\r");
  // Each attempt: 1 s guard, 3 x 50 ms, 2 s guard, 5 x 50 ms, 1 s pause,
  // every pause ending at the clock step after it.
  EXPECT_NEAR(static_cast<double>(h.since(start)), 2 * (1010 + 3 * 60 + 2010 + 5 * 60 + 1010), 20);
}

// A response that is not empty on entry limits the hang-up to a single round of escape and string.
TEST_F(Modem, HangUpStringGoesOnceWhenTheModemHadReported) {
  hs().settings.hangup_defined = 1;
  ASSERT_TRUE(hs().settings.modem_hangup.assign("ATH\r"));
  ASSERT_TRUE(hs().response.assign("NO CARRIER"));
  modem_hang_up(hs(), h.port());
  EXPECT_EQ(line().sent(), "+++ATH\r");
}

TEST_F(Modem, HangUpWithoutAStringDropsDtrForTwoSeconds) {
  for (int isdn : {0, 1}) {
    SCOPED_TRACE(isdn);
    hs().settings.isdn = static_cast<std::int16_t>(isdn);
    // Starts true so that the check fails if the sample at 1000 ms is never taken.
    bool dtr_meanwhile = true;
    h.sim.caller.wait(1000).then([&] { dtr_meanwhile = line().dtr(); });
    std::int64_t start = h.sim.now();
    modem_hang_up(hs(), h.port());
    EXPECT_FALSE(dtr_meanwhile);
    // The ordinary modem comes first in the loop and leaves DTR high, so the ISDN round again
    // starts from a raised line.
    EXPECT_EQ(line().dtr(), !isdn) << "an ISDN adapter stays idle with DTR low";
    EXPECT_TRUE(line().rts());
    EXPECT_NEAR(static_cast<double>(h.since(start)), 4000, 30);
    EXPECT_EQ(line().sent(), "");
  }
}

// The first plus sign takes the last slot after the 1010 ms guard. The second is refused at about
// 1070, goes in at 1130 once the line has opened at 1100, and the third follows: four passes of 60
// ms, 3260 ms with both guards. A refused character must be retried, since the modem needs exactly
// three.
TEST_F(Modem, EscapeQueuesExactlyThreePlusSignsBetweenGuardTimes) {
  hs().settings.tx_prime = 0;
  line().set_accepting(false);
  for (int i = 0; i < 1022; ++i) port_put_byte(hs(), 'x', h.port());  // one slot left
  // The line takes nothing until after the second plus sign was tried.
  h.sim.caller.wait(1100).then([&] { line().set_accepting(true); });
  std::int64_t start = h.sim.now();
  modem_escape(hs());
  EXPECT_EQ(line().sent(), std::string(1022, 'x') + "+++");
  EXPECT_EQ(h.since(start), 1010 + 4 * 60 + 2010) << "the refused plus sign costs one more pass";
}

}  // namespace
