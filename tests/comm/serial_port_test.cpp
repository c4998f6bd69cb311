#include "comm/serial_port.h"

#include <gtest/gtest.h>

#include <csignal>

#include <functional>
#include <string>
#include <vector>

#include "comm/modem.h"
#include "comm/timers.h"
#include "sim/sim_host.h"

namespace {

// Since 7 is odd, any 256 bytes in a row hold every byte value once, NUL and 0xFF among them, so a
// lost, repeated or swapped byte shows up in a comparison. The seed shifts the sequence so that
// successive chunks differ.
std::string pattern(std::size_t n, int seed = 0) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>((i * 7 + seed) & 0xFF);
  return s;
}

// A negative result means that nothing is left; a zero byte is data and does not end the loop.
std::string take_all(SerialPort& p) {
  std::string out;
  for (int b; (b = port_get_byte(p)) >= 0;) out += static_cast<char>(b);
  return out;
}

TEST(SerialPortRings, TransmitRingHolds1023BytesAndRefusesThe1024th) {
  SimHost h;
  h.hs->settings.tx_prime = 0;
  std::string bytes = pattern(1024);
  for (int i = 0; i < 1023; ++i) ASSERT_EQ(port_put_byte(*h.hs, bytes[i], h.port()), 0) << i;
  EXPECT_EQ(port_put_byte(*h.hs, bytes[1023], h.port()), -1);
  EXPECT_EQ(port_tx_count(h.port()), 1023);
  EXPECT_TRUE(h.sim.line.sent().empty());

  port_service(h.port());
  ASSERT_EQ(h.sim.line.writes().size(), 1u) << "the ring goes out in one write";
  EXPECT_EQ(h.sim.line.sent(), bytes.substr(0, 1023));
  EXPECT_EQ(port_tx_count(h.port()), 0);
}

// A full receive ring leaves the bytes in the line instead of dropping them.
TEST(SerialPortRings, FullReceiveRingKeepsTheRestWaitingInTheLine) {
  SimHost h;
  std::string bytes = pattern(1024);
  h.sim.line.send(bytes);

  // The ring takes 1023 of the 1024 bytes. While it is full the port stops asking for input, so
  // the last byte has to wait in the line.
  port_service(h.port());
  EXPECT_EQ(port_rx_count(h.port()), 1023);
  EXPECT_EQ(h.sim.line.waiting(), 1u);
  EXPECT_FALSE(h.sim.line.input_wanted());
  port_service(h.port());
  EXPECT_EQ(h.sim.line.waiting(), 1u) << "nothing is read while the ring is full";

  // Taking one byte makes room for exactly the one still waiting. The cast matters because
  // port_get_byte gives 0 to 255, while a plain char may be negative.
  EXPECT_EQ(port_get_byte(h.port()), static_cast<std::uint8_t>(bytes[0]));
  port_service(h.port());
  EXPECT_EQ(h.sim.line.waiting(), 0u);
  EXPECT_EQ(port_rx_count(h.port()), 1023);
  EXPECT_EQ(take_all(h.port()), bytes.substr(1)) << "none lost, none repeated";

  // Emptying the ring is not enough to ask for input again in this check; the flag is looked at
  // after another turn of the port.
  port_service(h.port());
  EXPECT_TRUE(h.sim.line.input_wanted());
}

TEST(SerialPortRings, BothRingsWrapWithoutLosingOrRepeating) {
  SimHost h;
  h.hs->settings.tx_prime = 0;
  std::string in, out;
  std::string expect_in, expect_out;
  for (int round = 0; round < 9; ++round) {
    std::string chunk = pattern(700, round);  // 9 x 700 passes the limit six times
    h.sim.line.send(chunk);
    expect_in += chunk;
    for (char c : chunk) ASSERT_EQ(port_put_byte(*h.hs, c, h.port()), 0);
    expect_out += chunk;
    port_service(h.port());
    in += take_all(h.port());
  }
  EXPECT_EQ(in, expect_in);
  EXPECT_EQ(h.sim.line.sent(), expect_out);
  EXPECT_EQ(port_rx_count(h.port()), 0);
  EXPECT_EQ(port_tx_count(h.port()), 0);
}

// The runs the XModem engine moves a block by: bytes in the order given,
// however the rings stand, and a run longer than the ring in one turn.
TEST(SerialPortRings, RunsInAndOutWrapWithoutLosingOrRepeating) {
  for (int prime : {0, 1}) {
    SCOPED_TRACE(prime ? "primed" : "not primed");
    SimHost h;
    h.hs->settings.tx_prime = static_cast<std::int16_t>(prime);
    std::string in, expect_in, expect_out;
    for (int round = 0; round < 9; ++round) {
      std::string chunk = pattern(round % 2 ? 1029 : 700, round);  // longer and shorter than the ring
      h.sim.line.send(chunk);
      expect_in += chunk;
      expect_out += chunk;
      const std::size_t writes = h.sim.line.writes().size();
      ASSERT_EQ(port_put_bytes_wait(*h.hs, reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()), 0);
      port_service(h.port());
      // Primed: the first byte alone, the ring, a byte primed again, the rest.
      EXPECT_LE(h.sim.line.writes().size() - writes, 4u) << "a block costs no write per byte";
      std::uint8_t buf[300];
      for (std::size_t n; (n = port_take_ready(h.port(), buf, sizeof buf)) > 0;) in.append(reinterpret_cast<char*>(buf), n);
      EXPECT_EQ(h.sim.line.waiting(), 0u) << "a ring emptied by a run takes what the line held on at once";
    }
    EXPECT_EQ(in, expect_in);
    EXPECT_EQ(h.sim.line.sent(), expect_out);
    EXPECT_EQ(port_rx_count(h.port()), 0);
    EXPECT_EQ(port_tx_count(h.port()), 0);
  }
}

TEST(SerialPortRings, ARunWaitsForALineThatTakesNothing) {
  // A far end that takes nothing for its first virtual second.
  struct Busy : FarEnd {
    SimLine* line = nullptr;
    void on_host_bytes(std::string_view, std::int64_t) override {}
    void on_turn(std::int64_t now) override { line->set_accepting(now >= 1000); }
    std::int64_t next_wakeup_ms() override { return 1000; }
  } busy;
  SimHost h;
  h.hs->settings.tx_prime = 0;
  busy.line = &h.sim.line;
  h.sim.line.attach(&busy);
  h.sim.line.set_accepting(false);
  std::string chunk = pattern(1500);
  ASSERT_EQ(port_put_bytes_wait(*h.hs, reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()), 0);
  port_wait_sent(*h.hs, h.port());
  EXPECT_EQ(h.sim.line.sent(), chunk);
  EXPECT_GE(h.sim.clock.now(), 1000);
}

// A host told to end gives up the bytes a line that takes nothing still
// owes: each way the host waits to send stops five seconds after the line
// last took a byte, however long the caller has stopped reading.
TEST(SerialPortWaits, ToldToEndTheSendersWaitForAStalledLineFiveSecondsAtMost) {
  const std::string text = pattern(3000);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const struct {
    const char* name;
    std::function<void(HostState&)> send;
  } senders[] = {
      {"a run of bytes", [&](HostState& hs) { port_put_bytes_wait(hs, bytes, text.size()); }},
      {"byte by byte", [&](HostState& hs) { for (char c : text) port_put_byte_wait(hs, static_cast<std::uint8_t>(c)); }},
      {"the modem's text", [&](HostState& hs) { modem_send(hs, text, 1000); }},
      {"the wait for the ring to empty", [&](HostState& hs) {
         for (std::size_t i = 0; i < 1023; ++i) port_put_byte(hs, bytes[i], *hs.port);
         port_wait_sent(hs, *hs.port);
       }},
  };
  for (const auto& s : senders) {
    SCOPED_TRACE(s.name);
    SimHost h;
    h.hs->settings.tx_prime = 0;
    h.sim.line.set_accepting(false);
    h.sim.caller.wait(2000).then([&] { h.sim.termination_signal = SIGTERM; });
    s.send(*h.hs);
    EXPECT_GE(h.sim.now(), 2000 + 5000);
    EXPECT_LE(h.sim.now(), 2000 + 5000 + 100);
  }
}

TEST(SerialPortRings, PrimingSendsTheFirstByteStraightToAnIdleLine) {
  struct Case {
    int tx_prime;
    std::string sent_at_once;
    int in_ring;
  };
  for (const Case& c : {Case{1, "A", 1}, Case{0, "", 2}}) {
    SCOPED_TRACE(c.tx_prime);
    SimHost h;
    h.hs->settings.tx_prime = static_cast<std::int16_t>(c.tx_prime);
    port_configure(*h.hs, h.port(), 2400, 'N', 8, 1);
    EXPECT_EQ(h.port().interrupt_enable, 1);
    ASSERT_EQ(port_put_byte(*h.hs, 'A', h.port()), 0);
    ASSERT_EQ(port_put_byte(*h.hs, 'B', h.port()), 0);  // the ring is no longer empty (or the line busy)
    EXPECT_EQ(h.sim.line.sent(), c.sent_at_once);
    EXPECT_EQ(port_tx_count(h.port()), c.in_ring);
    EXPECT_EQ(h.port().interrupt_enable, 3);
    port_service(h.port());
    EXPECT_EQ(h.sim.line.sent(), "AB");
    EXPECT_EQ(h.port().interrupt_enable, 1) << "transmitter idle again";
  }
}

TEST(SerialPortRings, PrimingFallsBackToTheRingWhenTheLineTakesNothing) {
  SimHost h;
  h.sim.line.set_accepting(false);
  // The put still reports success: a byte the line refuses is queued, not dropped.
  ASSERT_EQ(port_put_byte(*h.hs, 'A', h.port()), 0);
  EXPECT_EQ(port_tx_count(h.port()), 1);
  port_service(h.port());
  EXPECT_EQ(port_tx_count(h.port()), 1) << "a line that takes nothing keeps the byte queued";
  h.sim.line.set_accepting(true);
  port_service(h.port());
  EXPECT_EQ(h.sim.line.sent(), "A");
}

// Whether the production pump must give the port a turn at once rather than
// sleep in poll(): queued bytes for a line with room, a full receive ring
// that has room again; never for a line that refused bytes (it says when it
// has room), so that a full line does not spin the pump.
TEST(SerialPortPump, TurnIsDueForQueuedBytesAndForRoomInAFullReceiveRing) {
  SimHost h;
  PortPumpSource source(*h.hs);
  h.hs->settings.tx_prime = 0;
  EXPECT_FALSE(port_service_due(h.port()));
  EXPECT_EQ(source.next_wakeup_ms(), -1);

  port_put_byte(*h.hs, 'A', h.port());
  EXPECT_TRUE(port_service_due(h.port())) << "a queued byte does not wait for poll()";
  EXPECT_EQ(source.next_wakeup_ms(), 0);
  source.service({}, 0);
  EXPECT_EQ(h.sim.line.sent(), "A");
  EXPECT_FALSE(port_service_due(h.port()));

  h.sim.line.set_accepting(false);
  port_put_byte(*h.hs, 'B', h.port());
  EXPECT_TRUE(port_service_due(h.port()));
  port_service(h.port());
  EXPECT_FALSE(port_service_due(h.port())) << "the refusing line wakes the pump itself";
  port_put_byte(*h.hs, 'C', h.port());
  EXPECT_FALSE(port_service_due(h.port()));
  h.sim.line.set_accepting(true);
  port_service(h.port());
  EXPECT_EQ(h.sim.line.sent(), "ABC");
  EXPECT_FALSE(port_service_due(h.port()));

  h.sim.line.send(pattern(1500));
  port_service(h.port());
  EXPECT_FALSE(port_service_due(h.port())) << "a full ring is the host's to read first";
  port_get_byte(h.port());
  EXPECT_TRUE(port_service_due(h.port())) << "room again, and the line holds more";
  port_service(h.port());
  take_all(h.port());
  port_service(h.port());
  EXPECT_EQ(h.sim.line.waiting(), 0u);
  EXPECT_FALSE(port_service_due(h.port())) << "nothing more to fetch";

  port_put_byte(*h.hs, 'D', h.port());
  port_suspend(*h.hs, h.port());
  port_put_byte(*h.hs, 'E', h.port());
  EXPECT_FALSE(port_service_due(h.port())) << "a suspended port is left alone";
  port_resume(*h.hs, h.port());

  port_close(*h.hs);
  EXPECT_EQ(source.next_wakeup_ms(), -1) << "no port";
}

// As a turn begins the ring goes on to the line, so the line can send it
// before the pump waits; the port says so when the ring gave up bytes, since
// a loop of the host may be waiting for that room. A line that refused bytes
// is left to say when it has room, and a suspended port to its program.
TEST(SerialPortPump, BeforeTheWaitTheRingGoesToTheLine) {
  SimHost h;
  PortPumpSource source(*h.hs);
  h.hs->settings.tx_prime = 0;
  EXPECT_FALSE(source.before_wait()) << "nothing queued";

  port_put_bytes(*h.hs, reinterpret_cast<const std::uint8_t*>("AB"), 2, h.port());
  EXPECT_TRUE(source.before_wait());
  EXPECT_EQ(h.sim.line.sent(), "AB");
  ASSERT_EQ(h.sim.line.writes().size(), 1u) << "the ring in one write";
  EXPECT_FALSE(source.before_wait()) << "nothing left";

  h.sim.line.set_accepting(false);
  port_put_byte(*h.hs, 'C', h.port());
  EXPECT_FALSE(source.before_wait()) << "the line took nothing";
  EXPECT_FALSE(source.before_wait()) << "and is not asked again before it has room";
  h.sim.line.set_accepting(true);
  port_service(h.port());
  EXPECT_EQ(h.sim.line.sent(), "ABC");

  port_suspend(*h.hs, h.port());
  port_put_byte(*h.hs, 'D', h.port());
  EXPECT_FALSE(source.before_wait()) << "a suspended port is left alone";
  EXPECT_EQ(h.sim.line.sent(), "ABC");
  port_resume(*h.hs, h.port());
  port_close(*h.hs);
  EXPECT_FALSE(source.before_wait()) << "no port";
}

// A loop that waits for the ring to empty must not sleep once the start of
// a turn has emptied it: with a deadline a minute away, such a sleep would
// last until the deadline. The production order of sources on a wait that
// only records what it was asked.
TEST(SerialPortPump, AWaitForTheRingNeverSleepsOnARingTheTurnEmptied) {
  SimHost h;
  h.hs->settings.tx_prime = 0;
  std::vector<std::int64_t> waits;
  Pump pump(h.sim.clock, -1, [&](std::vector<pollfd>&, std::int64_t ms) { waits.push_back(ms); });
  DeadlinePumpSource deadline(*h.hs);
  PortPumpSource source(*h.hs);
  pump.add(&deadline);
  pump.add(&h.sim.line);
  pump.add(&source);
  h.sim.machine.idle = [&] { pump.idle(); };
  deadline_set(*h.hs, 60000);

  port_put_bytes(*h.hs, reinterpret_cast<const std::uint8_t*>("hello"), 5, h.port());
  port_wait_sent(*h.hs, h.port());
  EXPECT_EQ(h.sim.line.sent(), "hello");
  EXPECT_TRUE(waits.empty()) << "the pump waited " << waits.front() << " ms on a ring it had emptied";
}

// The host has a single deadline, and a waiting read sets it even when a byte is there already. A
// caller with a deadline of its own must set it again afterwards. 300 ms ends at 310 because a
// deadline passes at the clock step after it.
TEST(SerialPortWaits, GetByteWaitReturnsAWaitingByteAtOnceAndTimesOutOtherwise) {
  SimHost h;
  h.sim.line.send("x");
  port_service(h.port());
  deadline_set(*h.hs, 60000);
  std::int64_t start = h.sim.now();
  EXPECT_EQ(port_get_byte_wait(*h.hs, 300), 'x');
  EXPECT_EQ(h.since(start), 0);
  EXPECT_EQ(deadline_due_ms(*h.hs), start + 310) << "its own deadline replaced the caller's";

  EXPECT_EQ(port_get_byte_wait(*h.hs, 300), -1);
  EXPECT_EQ(h.since(start), 310);
}

TEST(SerialPortWaits, GetByteWaitTakesAByteThatArrivesInTime) {
  SimHost h;
  h.sim.line.send("y", h.sim.now() + 250);
  std::int64_t start = h.sim.now();
  EXPECT_EQ(port_get_byte_wait(*h.hs, 1000), 'y');
  EXPECT_EQ(h.since(start), 250);
}

// The gaps of 900 ms are just short of the quiet second, so each byte starts the wait afresh. The
// last comes at 4500 ms, which puts the end at 5500 or a few clock steps later.
TEST(SerialPortWaits, DrainInputEndsOnlyAfterAFullQuietSecond) {
  SimHost h;
  std::int64_t start = h.sim.now();
  for (int i = 0; i < 6; ++i) h.sim.line.send("z", start + 900 * i);  // a steady trickle, last at 4.5 s
  port_drain_input(*h.hs, h.port());
  EXPECT_EQ(h.sim.line.waiting(), 0u);
  EXPECT_GE(h.since(start), 5500);
  EXPECT_LE(h.since(start), 5520);
}

// A caller who never stops sending cannot hold the host in a drain: it ends
// after its limit, and what keeps coming is left for whatever reads next.
TEST(SerialPortWaits, DrainInputEndsAfterItsLimitWhileBytesKeepComing) {
  SimHost h;
  std::int64_t start = h.sim.now();
  for (int i = 0; i < 480; ++i) h.sim.line.send("z", start + 500 * i);  // a byte every half second for 240 s
  port_drain_input(*h.hs, h.port());
  // The drain may end up to one gap between bytes before the limit, but at most a clock step after
  // it.
  EXPECT_GE(h.since(start), kDrainLimitMs - 500);
  EXPECT_LE(h.since(start), kDrainLimitMs + 10);
  // Fewer than 80 of the 480 bytes may have been taken.
  EXPECT_GT(h.sim.line.waiting(), 400u);
}

// Nor does it keep a host that was told to end.
TEST(SerialPortWaits, DrainInputEndsWhenTheHostIsToldToEnd) {
  SimHost h;
  std::int64_t start = h.sim.now();
  for (int i = 0; i < 480; ++i) h.sim.line.send("z", start + 500 * i);
  h.sim.caller.wait(1000).then([&] { h.sim.termination_signal = SIGTERM; });
  port_drain_input(*h.hs, h.port());
  EXPECT_LE(h.since(start), 1500);
}

TEST(SerialPortWaits, WaitSentReturnsWhenTheLineHasTakenTheRing) {
  SimHost h;
  h.hs->settings.tx_prime = 0;
  h.sim.line.set_accepting(false);
  for (char c : std::string("hello")) port_put_byte(*h.hs, c, h.port());
  h.sim.caller.wait(3000).then([&] { h.sim.line.set_accepting(true); });
  std::int64_t start = h.sim.now();
  port_wait_sent(*h.hs, h.port());
  EXPECT_EQ(h.sim.line.sent(), "hello");
  EXPECT_EQ(h.since(start), 3000);
}

TEST(SerialPortModemLines, ConfigureRaisesDtrExceptOnIsdnAndCloseDropsBoth) {
  for (int isdn : {0, 1}) {
    SCOPED_TRACE(isdn);
    SimHost h;
    h.hs->settings.isdn = static_cast<std::int16_t>(isdn);
    port_configure(*h.hs, h.port(), 9600, 'N', 8, 1);
    EXPECT_EQ(h.port().modem_control, isdn ? 0x0A : 0x0B);
    EXPECT_EQ(h.sim.line.dtr(), !isdn);
    EXPECT_TRUE(h.sim.line.rts());
    port_close(*h.hs);
    EXPECT_EQ(h.hs->port, nullptr);
    EXPECT_FALSE(h.sim.line.dtr());
    EXPECT_FALSE(h.sim.line.rts());
  }
}

TEST(SerialPortModemLines, WaitCarrierRaisesDtrAndWaitsTenSeconds) {
  SimHost h;
  h.hs->settings.isdn = 1;
  port_configure(*h.hs, h.port(), 9600, 'N', 8, 1);
  std::int64_t start = h.sim.now();
  EXPECT_EQ(port_wait_carrier(*h.hs, h.port()), 0);
  EXPECT_EQ(h.since(start), 10010);
  EXPECT_TRUE(h.sim.line.dtr()) << "DTR stays raised";

  h.sim.caller.wait(4000).then([&] { h.sim.line.set_carrier(true); });
  start = h.sim.now();
  EXPECT_EQ(port_wait_carrier(*h.hs, h.port()), 1);
  EXPECT_EQ(h.since(start), 4000);
  EXPECT_EQ(port_carrier(h.port()), 1);
  EXPECT_EQ(port_ringing(h.port()), 0);
}

// The divisor is 115200 divided by the speed, rounded down, and the line runs at 115200 divided by
// the divisor. So 16800 gives 6.86, cut to 6, and the line runs at 19200. For 230400 the division
// gives 0, which is no divisor.
TEST(SerialPortConfigure, SpeedsGoThroughTheUartDivisor) {
  struct Case {
    std::int32_t speed;
    std::uint16_t divisor;
    std::int32_t line_speed;
  };
  const Case cases[] = {{300, 384, 300},     {1200, 96, 1200},   {2400, 48, 2400},     {4800, 24, 4800},
                        {7200, 16, 7200},    {9600, 12, 9600},   {14400, 8, 14400},    {19200, 6, 19200},
                        {38400, 3, 38400},   {57600, 2, 57600},  {115200, 1, 115200},  {16800, 6, 19200}};
  SimHost h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    port_configure(*h.hs, h.port(), c.speed, 'N', 8, 1);
    EXPECT_EQ(h.port().divisor, c.divisor);
    EXPECT_EQ(h.sim.line.speed(), c.line_speed);
    EXPECT_EQ(h.port().line_control, 0x03);
  }
  // No divisor for these: the port keeps the speed it had.
  for (std::int32_t bad : {0, -5, 230400}) {
    port_configure(*h.hs, h.port(), bad, 'N', 8, 1);
    // 19200 is what the last row of the table, 16800, left on the line.
    EXPECT_EQ(h.sim.line.speed(), 19200);
  }
}

TEST(SerialPortConfigure, ReconfiguringKeepsWhatTheRingsHold) {
  SimHost h;
  h.hs->settings.tx_prime = 0;
  h.sim.line.send("abc");
  port_service(h.port());
  port_put_byte(*h.hs, 'q', h.port());
  port_configure(*h.hs, h.port(), 2400, 'N', 8, 1);
  EXPECT_EQ(take_all(h.port()), "abc");
  EXPECT_EQ(port_tx_count(h.port()), 1);
}

TEST(SerialPortConfigure, ReadSpeedTakesTheSpeedThePortRunsAt) {
  SimHost h;
  port_configure(*h.hs, h.port(), 14400, 'N', 8, 1);
  port_read_speed(*h.hs);
  EXPECT_EQ(h.hs->session.connect_baud, 14400);
  EXPECT_EQ(h.sim.line.speed(), 14400);
}

TEST(SerialPortSuspend, SuspendedPortLeavesTheLineToAnotherProgram) {
  SimHost h;
  h.hs->settings.tx_prime = 0;
  port_configure(*h.hs, h.port(), 2400, 'N', 8, 1);
  h.sim.line.send("early");
  port_service(h.port());
  port_put_byte(*h.hs, '!', h.port());

  port_suspend(*h.hs, h.port());
  EXPECT_EQ(h.sim.line.sent(), "!") << "what was queued is sent first";
  EXPECT_EQ(port_rx_count(h.port()), 0);
  EXPECT_EQ(h.port().rx_head, 0);
  EXPECT_EQ(h.port().tx_head, 0);
  EXPECT_TRUE(h.sim.line.dtr()) << "the line stays up";

  h.sim.line.send("for the other program");
  port_service(h.port());
  EXPECT_EQ(port_rx_count(h.port()), 0);
  EXPECT_EQ(h.sim.line.waiting(), 21u);

  port_resume(*h.hs, h.port());
  port_service(h.port());
  EXPECT_EQ(take_all(h.port()), "for the other program");
}

TEST(SerialPortOpen, KeepsBaseVectorAndIrqMask) {
  SimHost h({}, 0x2F8, 11);
  EXPECT_EQ(h.port().base, 0x2F8);
  EXPECT_EQ(h.port().vector, 11);
  // IRQ 3 is vector 11 less 8, since the PC maps IRQ 0 to 7 onto vectors 8 to 15. COM1 and COM3
  // share vector 12, COM2 and COM4 vector 11.
  EXPECT_EQ(h.port().irq_mask, 1 << 3);
  EXPECT_EQ(port_describe(h.port()), "COM2 at 0x2F8, vector 11 (IRQ 3), 0 bit/s, MCR 0x00, IER 0x00, rx 0, tx 0");
  struct Com {
    int com;
    std::uint16_t base;
    std::int16_t vector;
  };
  for (Com c : {Com{1, 0x3F8, 12}, Com{2, 0x2F8, 11}, Com{3, 0x3E8, 12}, Com{4, 0x2E8, 11}}) {
    EXPECT_EQ(port_base_of(c.com), c.base);
    EXPECT_EQ(port_default_vector(c.com), c.vector);
  }
}

}  // namespace
