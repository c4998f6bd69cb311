// The virtual modem on real loopback sockets, driven by the pump. Time is a
// virtual clock, so the ring cadence and the guard times cost nothing; every
// wait is a bounded number of pump turns.

#include "real/vmodem/virtual_modem.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "machine/pump.h"
#include "real/ssh/libssh_caller.h"
#include "real/ssh/ssh_test_door.h"
#include "real/vmodem/charset_probe.h"
#include "real/web/web_door.h"
#include "real/web/ws_test_frames.h"
#include "sim/virtual_clock.h"

namespace {

// Where every test's clocks start.
void start_clock(VirtualClock& clock) {
  clock.set_monotonic(100000);
  clock.hold_wall(WallTime{1994, 3, 5, 18, 2, 11, 6});
}

// A TCP caller on the far side, non-blocking, read as the turns go by.
struct Caller {
  int fd = -1;
  std::string got;
  bool closed = false;  // end of stream seen
  bool reset = false;   // the connection was reset instead

  // receive_buffer: a small window, so that the host's side fills in a few
  // turns rather than after megabytes.
  // v6: from ::1 instead of 127.0.0.1.
  explicit Caller(std::uint16_t port, int receive_buffer = 0, bool v6 = false) {
    fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(port);
    a6.sin6_addr = in6addr_loopback;
    int rc = v6 ? connect(fd, reinterpret_cast<sockaddr*>(&a6), sizeof a6)
                : connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    EXPECT_TRUE(rc == 0 || errno == EINPROGRESS);
  }
  ~Caller() { hang_up(); }
  void hang_up() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  void send(const std::string& s) {
    std::size_t done = 0;
    for (int tries = 0; done < s.size() && tries < 1000; ++tries) {
      ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n > 0) done += static_cast<std::size_t>(n);
      else poll(nullptr, 0, 1);
    }
    EXPECT_EQ(done, s.size());
  }
  void pull() {
    if (fd < 0 || closed) return;
    char buf[4096];
    for (;;) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n > 0) {
        got.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0) {
        closed = true;
        return;
      } else {
        if (errno == ECONNRESET) reset = closed = true;
        return;
      }
    }
  }
};

class VirtualModemTest : public ::testing::Test {
 protected:
  VirtualClock clock;
  // The sockets are real, the time is not: a turn looks at them without
  // sleeping and moves the clock by the wait it was given, so a test that
  // runs a thousand empty turns costs no real time.
  // False: the clock moves only when a test moves it, and a turn waits
  // for the sockets a moment in real time (an SSH caller's crypto runs
  // between the turns, and must not cost it its setup limit).
  bool clock_follows_waits = true;
  Pump pump{clock, 2, [this](std::vector<pollfd>& fds, std::int64_t ms) {
              ::poll(fds.data(), fds.size(), clock_follows_waits ? 0 : static_cast<int>(std::max<std::int64_t>(ms, 0)));
              if (ms > 0 && clock_follows_waits) clock.advance(ms);
            }};
  std::string record_path;
  std::unique_ptr<VirtualModem> modem;
  std::string host_seen;  // everything the modem gave the host
  std::vector<PhoneBookEntry> phone_book;  // for the next open_modem
  SshDoor* ssh_door = nullptr;             // for the next open_modem
  DoorCharset listener_charset;            // for the next open_modem: the listener's callers
  DoorCharset ssh_charset{true, false};    // and the SSH door's
  WebDoor* web_door = nullptr;             // for the next open_modem
  DoorCharset web_charset{true, false};    // and its callers'

  void SetUp() override {
    start_clock(clock);
    open_modem(true);
  }
  void TearDown() override {
    if (modem) pump.remove(modem.get());
    std::remove(record_path.c_str());
  }

  void open_modem(bool telnet, std::int32_t connect_speed = 0) {
    if (modem) pump.remove(modem.get());
    modem.reset();
    record_path = ::testing::TempDir() + "vmodem_calls_" + std::to_string(getpid()) + ".txt";
    std::remove(record_path.c_str());
    VirtualModemOptions o;
    o.telnet = telnet;
    o.listen_port = 0;
    o.connect_speed = connect_speed;
    o.call_record_path = record_path;
    o.phone_book = phone_book;
    o.ssh_door = ssh_door;
    o.charset = listener_charset;
    o.ssh_charset = ssh_charset;
    o.web_door = web_door;
    o.web_charset = web_charset;
    std::string err;
    modem = VirtualModem::open(o, clock, &err);
    ASSERT_TRUE(modem) << err;
    pump.add(modem.get());
    modem->set_modem_control(true, true);
    host("ATE0\r");
    ASSERT_TRUE(host_sees("OK"));
    host_seen.clear();
  }

  void turn() {
    pump.idle();
    std::uint8_t buf[4096];
    std::size_t n;
    while ((n = modem->read(buf, sizeof buf)) > 0) host_seen.append(reinterpret_cast<char*>(buf), n);
  }
  // Turns until done() holds; false if it never did.
  bool until(const std::function<bool()>& done, Caller* caller = nullptr, int turns = 500) {
    for (int i = 0; i < turns; ++i) {
      if (caller) caller->pull();
      if (done()) return true;
      turn();
    }
    if (caller) caller->pull();
    return done();
  }
  bool host_sees(const std::string& s, Caller* caller = nullptr) {
    return until([&] { return host_seen.find(s) != std::string::npos; }, caller);
  }
  void host(const std::string& s) {
    std::size_t done = 0;
    for (int i = 0; i < 1000 && done < s.size(); ++i) {
      done += modem->write(reinterpret_cast<const std::uint8_t*>(s.data()) + done, s.size() - done);
      if (done < s.size()) turn();
    }
    ASSERT_EQ(done, s.size());
  }
  std::string record() {
    std::ifstream f(record_path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // The host writes the block again and again, a turn each time, until the
  // modem takes less than all of it; false if it never did.
  bool write_until_refused(const std::vector<std::uint8_t>& block) {
    for (int i = 0; i < 100000; ++i) {
      const std::size_t taken = modem->write(block.data(), block.size());
      pump.idle();
      if (taken < block.size()) return true;
    }
    return false;
  }
  // A caller rings and the host answers.
  void answer(Caller& c) {
    ASSERT_TRUE(host_sees("RING", &c));
    host("ATA\r");
    ASSERT_TRUE(host_sees("CONNECT", &c));
    host_seen.clear();
  }
  // Telnet's options agreed, so that every byte may go either way.
  void agree_binary(Caller& c);
  static std::string every_byte() {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
  }
};

const std::string kServerOpening("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00", 12);
const std::string kCallerAgrees("\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00", 12);

void VirtualModemTest::agree_binary(Caller& c) {
  ASSERT_TRUE(until([&] { return c.got.size() >= kServerOpening.size(); }, &c));
  c.got.clear();
  c.send(kCallerAgrees);
  for (int i = 0; i < 20; ++i) turn();
}

TEST_F(VirtualModemTest, CallerRingsAtTheCadenceUntilAnswered) {
  modem->set_speed(19200);
  Caller c(modem->listen_port());
  ASSERT_TRUE(host_sees("\r\nRING\r\n", &c));
  EXPECT_TRUE(modem->ring_indicator());
  EXPECT_FALSE(modem->carrier_detect());
  clock.advance(1999);
  EXPECT_TRUE(modem->ring_indicator());
  clock.advance(1);
  EXPECT_FALSE(modem->ring_indicator());
  host_seen.clear();
  clock.advance(3000);  // 5 s after the first ring: no second ring yet
  for (int i = 0; i < 5; ++i) turn();
  EXPECT_EQ(host_seen, "");
  clock.advance(1000);
  ASSERT_TRUE(host_sees("\r\nRING\r\n", &c));
  EXPECT_TRUE(modem->ring_indicator());
  EXPECT_EQ(c.got, "");  // the caller hears nothing while it rings

  host("ATA\r");
  ASSERT_TRUE(host_sees("\r\nCONNECT 19200\r\n", &c));
  EXPECT_TRUE(modem->carrier_detect());
  EXPECT_FALSE(modem->ring_indicator());
  ASSERT_TRUE(until([&] { return c.got.size() >= kServerOpening.size(); }, &c));
  EXPECT_EQ(c.got, kServerOpening);
  EXPECT_NE(record().find("1994-03-05T18:02:11+00:00 telnet 127.0.0.1:"), std::string::npos);
  EXPECT_NE(record().find(" answered rings=2 charset=cp437\n"), std::string::npos);
}

TEST_F(VirtualModemTest, ConfiguredConnectSpeedWins) {
  open_modem(true, 2400);
  modem->set_speed(38400);
  Caller c(modem->listen_port());
  ASSERT_TRUE(host_sees("RING", &c));
  host("ATA\r");
  EXPECT_TRUE(host_sees("\r\nCONNECT 2400\r\n", &c));
}

TEST_F(VirtualModemTest, AnswerWithoutCallerIsNoCarrier) {
  host("ATA\r");
  EXPECT_TRUE(host_sees("\r\nNO CARRIER\r\n"));
  EXPECT_FALSE(modem->carrier_detect());
}

TEST_F(VirtualModemTest, AutoAnswerAfterS0Rings) {
  host("ATS0=2\r");
  Caller c(modem->listen_port());
  ASSERT_TRUE(host_sees("RING", &c));
  clock.advance(6000);
  ASSERT_TRUE(host_sees("CONNECT", &c));
  EXPECT_EQ(host_seen, "\r\nOK\r\n\r\nRING\r\n\r\nRING\r\n\r\nCONNECT 2400\r\n");
  EXPECT_TRUE(modem->carrier_detect());
}

TEST_F(VirtualModemTest, EveryByteValueCrossesTelnetBinaryBothWays) {
  Caller c(modem->listen_port());
  answer(c);
  ASSERT_TRUE(until([&] { return c.got.size() >= kServerOpening.size(); }, &c));
  c.got.clear();
  c.send(kCallerAgrees);
  std::string doubled;
  for (char ch : every_byte()) {
    doubled.push_back(ch);
    if (ch == '\xff') doubled.push_back(ch);
  }
  // Make sure BINARY is agreed before the pattern goes either way.
  for (int i = 0; i < 20; ++i) turn();
  c.send(doubled);
  ASSERT_TRUE(until([&] { return host_seen.size() >= 256; }, &c));
  EXPECT_EQ(host_seen, every_byte());
  host(every_byte());
  ASSERT_TRUE(until([&] { return c.got.size() >= doubled.size(); }, &c));
  EXPECT_EQ(c.got, doubled);
}

TEST_F(VirtualModemTest, EnterReachesTheHostAsOneCr) {
  Caller c(modem->listen_port());
  answer(c);
  c.send(std::string("a\r\nb\r\0c\r", 8));
  ASSERT_TRUE(until([&] { return host_seen.size() >= 6; }, &c));
  c.send("\nd");
  ASSERT_TRUE(host_sees("d", &c));
  EXPECT_EQ(host_seen, "a\rb\rc\rd");
}

// Before BINARY is agreed, a line end the host wrote over two turns still
// goes as CR LF, a lone CR as CR NUL, and the last CR of the call is not lost.
TEST_F(VirtualModemTest, LineEndsSplitAcrossTurnsGoAsTheNetworkWants) {
  Caller c(modem->listen_port());
  answer(c);
  ASSERT_TRUE(until([&] { return c.got.size() >= kServerOpening.size(); }, &c));
  c.got.clear();
  host("A\r");
  turn();
  host("\nB\r");
  EXPECT_EQ(modem->next_wakeup_ms(), 0) << "a held CR is decided by the next turns, not after a sleep";
  ASSERT_TRUE(until([&] { return c.got.size() >= 6; }, &c));
  EXPECT_EQ(c.got, std::string("A\r\nB\r\0", 6));
  host("bye\r");
  modem->set_modem_control(false, true);
  ASSERT_TRUE(until([&] { return c.closed; }, &c));
  EXPECT_EQ(c.got, std::string("A\r\nB\r\0bye\r\0", 11));
}

TEST_F(VirtualModemTest, EveryByteValueCrossesRawTcpBothWays) {
  open_modem(false);
  Caller c(modem->listen_port());
  answer(c);
  c.send(every_byte());
  ASSERT_TRUE(until([&] { return host_seen.size() >= 256; }, &c));
  EXPECT_EQ(host_seen, every_byte());
  host(every_byte());
  ASSERT_TRUE(until([&] { return c.got.size() >= 256; }, &c));
  EXPECT_EQ(c.got, every_byte());
}

// All the host writes during a turn (a primed byte between turns, then the
// ring behind it from the port's service) leaves at the end of the turn, in
// one write: nothing goes before.
TEST_F(VirtualModemTest, WhatTheHostWritesDuringATurnLeavesTogetherAtItsEnd) {
  open_modem(false);
  Caller c(modem->listen_port());
  answer(c);
  host("A");
  modem->service({}, clock.now());
  host("BCD");
  c.pull();
  EXPECT_EQ(c.got, "") << "nothing leaves before the end of the turn";
  modem->after_turn();
  ASSERT_TRUE(until([&] { return c.got.size() >= 4; }, &c));
  EXPECT_EQ(c.got, "ABCD");
}

// What the host wrote between turns (an ACK after a block) is on its way
// when the pump begins to wait, not sent after a wait that would only find
// the socket writable: the far end's answer then comes in that same turn.
// A socket that was full is left to poll().
TEST_F(VirtualModemTest, WhatTheHostWroteBetweenTurnsLeavesBeforeThePumpWaits) {
  open_modem(false);
  Caller c(modem->listen_port());
  answer(c);
  std::string at_wait;
  Pump waiting(clock, 2, [&](std::vector<pollfd>& fds, std::int64_t ms) {
    pollfd p{c.fd, POLLIN, 0};
    poll(&p, 1, 1000);  // loopback is quick; a second means nothing came
    c.pull();
    at_wait = c.got;
    if (!c.got.empty()) c.send("answer");
    Pump::poll_wait(fds, std::max<std::int64_t>(ms, 1000));
  });
  pump.remove(modem.get());
  waiting.add(modem.get());
  const std::uint8_t ack = 0x06;
  ASSERT_EQ(modem->write(&ack, 1), 1u);
  waiting.idle();
  EXPECT_EQ(at_wait, "\x06");
  std::uint8_t buf[16];
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), modem->read(buf, sizeof buf)), "answer")
      << "the answer is read in the turn that sent the ACK";
  waiting.remove(modem.get());
  pump.add(modem.get());
}

// The answers to the host's own commands come between turns: the next turn
// must not sleep on them. Once handed over, nothing more is due.
TEST_F(VirtualModemTest, AnswersToTheHostsCommandsAreDueAtOnce) {
  EXPECT_EQ(modem->next_wakeup_ms(), -1);
  host("AT\r");
  EXPECT_EQ(modem->next_wakeup_ms(), 0);
  turn();
  EXPECT_EQ(host_seen, "\r\nOK\r\n");
  EXPECT_EQ(modem->next_wakeup_ms(), -1);
}

// Bytes the modem refused the host (its buffer for the far end full) are
// asked for again once there is room, and not before: the pump neither
// spins on a full line nor sleeps past its room.
TEST_F(VirtualModemTest, AHostRefusedIsWokenWhenRoomReturns) {
  open_modem(false);
  Caller c(modem->listen_port(), 4096);
  answer(c);
  const std::vector<std::uint8_t> block(4096, 'x');
  ASSERT_TRUE(write_until_refused(block)) << "the caller never stopped taking";
  EXPECT_NE(modem->next_wakeup_ms(), 0) << "a full modem does not spin the pump";
  EXPECT_TRUE(until([&] { return modem->next_wakeup_ms() == 0; }, &c, 5000));
  EXPECT_EQ(modem->write(block.data(), block.size()), block.size());
  EXPECT_NE(modem->next_wakeup_ms(), 0);
}

// A caller who takes none of the host's bytes would keep the host waiting
// to send for ever, the line held. Such a line is dead: before the logon
// the call drops after the logon prompt's minute, after it after the
// host's longest wait for a caller, five minutes.
TEST_F(VirtualModemTest, ACallerWhoTakesNothingDropsTheCall) {
  for (bool logged_on : {false, true}) {
    SCOPED_TRACE(logged_on ? "logged on" : "before the logon");
    open_modem(true);
    Caller c(modem->listen_port(), 4096);
    answer(c);
    if (logged_on) modem->record("logon account=\"JOHN SMITH\" level=5");
    const std::vector<std::uint8_t> block(4096, 'x');
    ASSERT_TRUE(write_until_refused(block)) << "the caller never stopped taking";
    const std::int64_t limit = logged_on ? 300000 : 60000;
    clock.advance(limit - 1000);
    for (int i = 0; i < 5; ++i) turn();
    EXPECT_TRUE(modem->carrier_detect());
    clock.advance(1000);
    ASSERT_TRUE(until([&] { return !modem->carrier_detect(); }, nullptr, 100));
    EXPECT_TRUE(host_sees("\r\nNO CARRIER\r\n"));
    modem->record_end("off abnormally");
    EXPECT_NE(record().find(" hangup by=line reason=\"off abnormally\""), std::string::npos) << record();
    // The host's bytes are taken again, for the modem in command mode.
    EXPECT_EQ(modem->write(block.data(), 10), 10u);
  }
}

// A caller who keeps changing its mind about an option and never reads
// makes the telnet layer answer each change: the answers wait for it, and
// the modem stops reading it while they do, so they cannot grow without
// end.
TEST_F(VirtualModemTest, TelnetAnswersACallerNeverReadsAreBounded) {
  Caller c(modem->listen_port(), 4096);
  answer(c);
  std::string flip;
  for (int i = 0; i < 1000; ++i) flip += "\xff\xfe\x01\xff\xfd\x01";  // DONT ECHO, DO ECHO
  std::size_t sent = 0;
  for (int i = 0; i < 20000 && sent < 16 * 1024 * 1024; ++i) {
    ssize_t n = ::send(c.fd, flip.data(), flip.size(), MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<std::size_t>(n);
    turn();
    ASSERT_LT(modem->holdings().to_peer, 4 * VirtualModem::kPeerRoom) << "after " << sent << " bytes";
  }
  EXPECT_TRUE(modem->carrier_detect());
  EXPECT_EQ(host_seen, "");
}

// A caller who floods the host and reads nothing leaves the modem holding
// all it could read for the host when the line drops. Back in command mode
// the modem must still take the host's bytes (its goodbye, the welcome it
// was showing), as a modem does: what it would say back without room is
// lost, as in a UART's overrun. Refusing them would leave the host waiting
// to send, the line held for ever.
TEST_F(VirtualModemTest, AGoneCallersFloodDoesNotHoldBackTheHostsBytes) {
  for (bool echo : {false, true}) {
    SCOPED_TRACE(echo ? "echo" : "no echo");
    open_modem(true);
    if (echo) {
      host("ATE1\r");
      ASSERT_TRUE(host_sees("OK"));
    }
    Caller c(modem->listen_port(), 4096);
    answer(c);
    c.send(std::string(2 * VirtualModem::kHostRoom, '\r'));
    const std::vector<std::uint8_t> block(4096, 'x');
    ASSERT_TRUE(write_until_refused(block));  // the host reads nothing meanwhile
    for (int i = 0; i < 5000 && modem->holdings().to_host < VirtualModem::kHostRoom; ++i) pump.idle();
    ASSERT_GE(modem->holdings().to_host, VirtualModem::kHostRoom);
    clock.advance(VirtualModem::kStalledBeforeLogonMs);
    for (int i = 0; i < 10 && modem->carrier_detect(); ++i) pump.idle();
    ASSERT_FALSE(modem->carrier_detect());
    const std::string goodbye(64 * 1024, 'x');
    EXPECT_EQ(modem->write(reinterpret_cast<const std::uint8_t*>(goodbye.data()), goodbye.size()), goodbye.size());
    EXPECT_LE(modem->holdings().to_host, VirtualModem::kHostRoom + 64);
  }
}

TEST_F(VirtualModemTest, SecondCallerIsToldTheLineIsBusy) {
  Caller first(modem->listen_port());
  ASSERT_TRUE(host_sees("RING", &first));
  Caller second(modem->listen_port());
  ASSERT_TRUE(until([&] { return second.closed; }, &second));
  EXPECT_FALSE(second.reset);
  EXPECT_NE(second.got.find("busy"), std::string::npos);
  EXPECT_NE(record().find(" busy\n"), std::string::npos);
  // The first caller still rings and can be answered.
  host("ATA\r");
  EXPECT_TRUE(host_sees("CONNECT", &first));
  Caller third(modem->listen_port());
  ASSERT_TRUE(until([&] { return third.closed; }, &third));
  EXPECT_NE(third.got.find("busy"), std::string::npos);
  EXPECT_TRUE(modem->carrier_detect());
}

// Far more callers at once than may linger saying goodbye: every one still
// hears that the line is busy and sees an orderly close, and the modem
// never holds more sockets than it allows.
TEST_F(VirtualModemTest, EveryCallerOfABusyCrowdHearsTheLineIsBusy) {
  Caller first(modem->listen_port());
  ASSERT_TRUE(host_sees("RING", &first));
  int fds = open_fds();
  {
    std::vector<std::unique_ptr<Caller>> crowd;
    for (int i = 0; i < 40; ++i) crowd.push_back(std::make_unique<Caller>(modem->listen_port()));
    std::size_t most = 0;
    ASSERT_TRUE(until(
        [&] {
          most = std::max(most, modem->holdings().lingering);
          for (auto& c : crowd) {
            c->pull();
            if (!c->closed) return false;
          }
          return true;
        },
        nullptr, 2000));
    EXPECT_LE(most, TcpCloser::kMaxLingering);
    for (std::size_t i = 0; i < crowd.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(crowd[i]->got, "\r\nThe line is busy. Please call again later.\r\n");
      EXPECT_FALSE(crowd[i]->reset);
    }
  }
  clock.advance(TcpCloser::kLingerMs);
  for (int i = 0; i < 20; ++i) turn();
  EXPECT_EQ(modem->holdings().lingering, 0u);
  EXPECT_EQ(open_fds(), fds);
  EXPECT_TRUE(modem->holdings().call);  // the first caller still rings
}

// A storm larger than a small listen queue: every connection the kernel
// completes waits for the modem to accept it; one it did not complete would
// have its attempt dropped and retried seconds later.
TEST_F(VirtualModemTest, AStormOfCallersAtOnceWaitsInTheListenQueue) {
  constexpr int kStorm = 300;
  std::ifstream limit("/proc/sys/net/core/somaxconn");
  int somaxconn = 0;
  if (!(limit >> somaxconn) || somaxconn <= kStorm) GTEST_SKIP() << "the system allows a queue of " << somaxconn;
  std::vector<std::unique_ptr<Caller>> storm;
  for (int i = 0; i < kStorm; ++i) storm.push_back(std::make_unique<Caller>(modem->listen_port()));
  // On loopback the kernel completes a connection it has room for at once;
  // a dropped attempt is tried again only after a second.
  auto connected = [&] {
    int n = 0;
    for (auto& c : storm) {
      tcp_info info{};
      socklen_t len = sizeof info;
      if (getsockopt(c->fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_state == TCP_ESTABLISHED) ++n;
    }
    return n;
  };
  int waiting = connected();
  for (int i = 0; i < 20 && waiting < kStorm; ++i, waiting = connected()) poll(nullptr, 0, 10);
  ASSERT_EQ(waiting, kStorm);
  ASSERT_TRUE(until(
      [&] {
        for (std::size_t i = 1; i < storm.size(); ++i) {
          storm[i]->pull();
          if (!storm[i]->closed) return false;
        }
        return true;
      },
      nullptr, 2000));
  for (std::size_t i = 1; i < storm.size(); ++i) {
    EXPECT_EQ(storm[i]->got, "\r\nThe line is busy. Please call again later.\r\n") << i;
  }
}

// A storm of busy callers: the first is recorded as it comes, the rest as one
// line a minute with their count, so the record grows by the minute, not by
// the caller. A caller after a quiet minute is recorded on its own again.
TEST_F(VirtualModemTest, ABusyStormIsRecordedAsOneLineAMinute) {
  Caller first(modem->listen_port());
  ASSERT_TRUE(host_sees("RING", &first));
  auto refuse = [&](int n) {
    for (int i = 0; i < n; ++i) {
      Caller c(modem->listen_port());
      ASSERT_TRUE(until([&] { return c.closed; }, &c)) << i;
    }
  };
  auto lines = [&] {
    std::vector<std::string> v;
    std::istringstream in(record());
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  };
  const std::string peer = " 127.0.0.1:";
  refuse(1);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_NE(lines()[0].find(peer), std::string::npos);
  EXPECT_EQ(lines()[0].substr(lines()[0].size() - 5), " busy");
  refuse(40);  // within the first minute
  clock.advance(30000);
  refuse(30);
  for (int i = 0; i < 5; ++i) turn();
  EXPECT_EQ(lines().size(), 1u) << "nothing more until the minute is over";
  clock.advance(30000);  // the first minute is over
  for (int i = 0; i < 5; ++i) turn();
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_NE(lines()[1].find(" busy more=70"), std::string::npos) << lines()[1];
  clock.advance(10000);
  refuse(25);
  clock.advance(50000);  // the second minute is over
  for (int i = 0; i < 5; ++i) turn();
  ASSERT_EQ(lines().size(), 3u);
  EXPECT_NE(lines()[2].find(" busy more=25"), std::string::npos) << lines()[2];
  clock.advance(60000);  // a quiet minute writes nothing
  for (int i = 0; i < 5; ++i) turn();
  EXPECT_EQ(lines().size(), 3u);
  clock.advance(1000);
  refuse(1);
  ASSERT_EQ(lines().size(), 4u);
  EXPECT_EQ(lines()[3].substr(lines()[3].size() - 5), " busy");
}

TEST_F(VirtualModemTest, BusyCallersNotYetWrittenAreWrittenWhenTheModemCloses) {
  Caller first(modem->listen_port());
  ASSERT_TRUE(host_sees("RING", &first));
  for (int i = 0; i < 4; ++i) {
    Caller c(modem->listen_port());
    ASSERT_TRUE(until([&] { return c.closed; }, &c)) << i;
  }
  pump.remove(modem.get());
  modem.reset();
  std::string r = record();
  EXPECT_NE(r.find(" busy\n"), std::string::npos);
  EXPECT_NE(r.find(" busy more=3\n"), std::string::npos) << r;
}

TEST_F(VirtualModemTest, CallerWhoLeavesStopsTheRinging) {
  {
    Caller c(modem->listen_port());
    ASSERT_TRUE(host_sees("RING", &c));
  }
  ASSERT_TRUE(until([&] { return !modem->holdings().call; }));
  host_seen.clear();
  for (int i = 0; i < 4; ++i) {
    clock.advance(6000);
    turn();
  }
  EXPECT_EQ(host_seen, "");
  EXPECT_FALSE(modem->ring_indicator());
  EXPECT_NE(record().find(" abandoned rings=1\n"), std::string::npos);
  // The next caller starts counting again.
  host("ATS0=1\r");
  Caller next(modem->listen_port());
  EXPECT_TRUE(host_sees("CONNECT", &next));
}

TEST_F(VirtualModemTest, FarEndClosingDropsCarrier) {
  Caller c(modem->listen_port());
  answer(c);
  c.send("last words");
  c.hang_up();
  ASSERT_TRUE(host_sees("\r\nNO CARRIER\r\n"));
  EXPECT_EQ(host_seen.find("last words"), 0u);  // what it said first still arrives first
  EXPECT_FALSE(modem->carrier_detect());
  // The hang-up line waits for the host's reason, which follows once the
  // host has seen the carrier go.
  EXPECT_EQ(record().find("hangup"), std::string::npos);
  modem->record_end("off abnormally");
  EXPECT_NE(record().find(" telnet 127.0.0.1:"), std::string::npos);
  EXPECT_NE(record().find(" hangup by=caller reason=\"off abnormally\" seconds=0\n"), std::string::npos);
  host("AT\r");
  EXPECT_TRUE(host_sees("OK"));
}

// The host's events go on the line of its call, with the door and the
// caller's address; the hang-up line carries the reason the host gave
// before it hung up, and the call's length.
TEST_F(VirtualModemTest, TheHostsEventsAndItsReasonOnTheCallsLines) {
  for (bool telnet : {true, false}) {
    SCOPED_TRACE(telnet ? "telnet" : "raw");
    open_modem(telnet);
    Caller c(modem->listen_port());
    answer(c);
    const std::string door = telnet ? " telnet 127.0.0.1:" : " raw 127.0.0.1:";
    modem->record("logon account=\"JOHN SMITH\" level=5");
    clock.advance(95000);
    modem->record_end("off normally");
    EXPECT_EQ(record().find("hangup"), std::string::npos);
    modem->set_modem_control(false, true);
    ASSERT_TRUE(until([&] { return c.closed; }, &c));
    std::vector<std::string> lines;
    std::istringstream in(record());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 3u) << record();
    for (const std::string& l : lines) EXPECT_NE(l.find(door), std::string::npos) << l;
    EXPECT_TRUE(lines[0].ends_with(" answered rings=1 charset=cp437")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" logon account=\"JOHN SMITH\" level=5")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with(" hangup by=host reason=\"off normally\" seconds=95")) << lines[2];
    EXPECT_EQ(lines[2].substr(0, 25), "1994-03-05T18:02:11+00:00");
    // The call is over: nothing more of the host's.
    modem->record("logon account=\"JOHN SMITH\" level=5");
    EXPECT_EQ(record().find("logon", record().find("hangup")), std::string::npos);
  }
}

// As a real modem: the carrier goes first and NO CARRIER follows once the
// host has had a turn to see it, so a host reading a line stops on the
// carrier instead of taking the text for the caller's typing.
TEST_F(VirtualModemTest, CarrierDropsBeforeTheModemSaysNoCarrier) {
  Caller c(modem->listen_port());
  answer(c);
  ASSERT_TRUE(until([&] { return c.got.size() >= kServerOpening.size(); }, &c));
  c.send("bye");
  c.hang_up();
  ASSERT_TRUE(until([&] { return !modem->carrier_detect(); }));
  EXPECT_EQ(host_seen, "bye") << "the caller's last words, and nothing of the modem's yet";
  turn();
  EXPECT_EQ(host_seen, "bye\r\nNO CARRIER\r\n");
}

TEST_F(VirtualModemTest, CallerWhoLeavesWhileTheHostIsEscapedDropsCarrier) {
  Caller c(modem->listen_port());
  answer(c);
  clock.advance(1100);
  host("+++");
  clock.advance(1100);
  ASSERT_TRUE(host_sees("\r\nOK\r\n", &c));
  host_seen.clear();
  c.send("unread");
  c.hang_up();
  ASSERT_TRUE(until([&] { return !modem->carrier_detect(); }));
  turn();
  EXPECT_EQ(host_seen, "\r\nNO CARRIER\r\n") << "what came in command mode stays unread";
  EXPECT_FALSE(modem->holdings().call);
  modem->record_end("off abnormally");
  EXPECT_NE(record().find(" hangup by=caller reason=\"off abnormally\" seconds="), std::string::npos);
}

TEST_F(VirtualModemTest, ATelnetCallerWhoStartsCompressionIsDropped) {
  Caller c(modem->listen_port());
  answer(c);
  c.send(std::string("a\xff\xfa\x56\xff\xf0zzz", 9));  // IAC SB COMPRESS2 IAC SE
  ASSERT_TRUE(until([&] { return !modem->carrier_detect(); }, &c));
  turn();
  EXPECT_EQ(host_seen, "a\r\nNO CARRIER\r\n");
  EXPECT_TRUE(until([&] { return c.closed; }, &c));
  modem->record_end("off abnormally");
  EXPECT_NE(record().find(" hangup by=line reason=\"off abnormally\" seconds="), std::string::npos);
}

TEST_F(VirtualModemTest, DtrDropHangsUpAndTheGoodbyeArrives) {
  Caller c(modem->listen_port());
  answer(c);
  host("Goodbye!\r\n");
  modem->set_modem_control(false, true);
  EXPECT_FALSE(modem->carrier_detect());
  ASSERT_TRUE(until([&] { return c.closed; }, &c));
  EXPECT_FALSE(c.reset);
  EXPECT_NE(c.got.find("Goodbye!\r\n"), std::string::npos);
  EXPECT_TRUE(host_sees("\r\nNO CARRIER\r\n"));
  modem->set_modem_control(true, true);
  host("AT\r");
  EXPECT_TRUE(host_sees("OK"));
}

TEST_F(VirtualModemTest, EscapeThenHangUpWithUnreadCallerBytes) {
  Caller c(modem->listen_port());
  answer(c);
  host("See you\r\n");
  clock.advance(1100);
  host("+++");
  clock.advance(1100);
  ASSERT_TRUE(host_sees("\r\nOK\r\n", &c));
  EXPECT_TRUE(modem->carrier_detect());  // still connected in command mode
  c.send(std::string(20000, 'x'));        // not read while in command mode
  for (int i = 0; i < 10; ++i) turn();
  host("ATH0\r");
  EXPECT_FALSE(modem->carrier_detect());
  ASSERT_TRUE(until([&] { return c.closed; }, &c, 2000));
  EXPECT_NE(c.got.find("See you\r\n"), std::string::npos);
  EXPECT_EQ(c.got.find('+'), std::string::npos) << "the escape never reaches the caller";
  EXPECT_FALSE(c.reset);
  EXPECT_EQ(host_seen.find('x'), std::string::npos);
}

// Plus signs that turn out to be data reach the caller late, in order, and
// without the host writing again.
TEST_F(VirtualModemTest, PlusSignsThatAreDataGoOutLateAndInOrder) {
  open_modem(false);
  Caller c(modem->listen_port());
  answer(c);
  clock.advance(1100);
  host("+");
  for (int i = 0; i < 5; ++i) turn();
  c.pull();
  EXPECT_EQ(c.got, "");
  clock.advance(500);
  host("x+");  // the held plus goes first; the one after x had no quiet before it
  ASSERT_TRUE(until([&] { return c.got.size() >= 3; }, &c));
  EXPECT_EQ(c.got, "+x+");
  clock.advance(1100);
  host("++");
  EXPECT_EQ(modem->next_wakeup_ms(), clock.now() + 1000);
  for (int i = 0; i < 5; ++i) turn();
  c.pull();
  EXPECT_EQ(c.got, "+x+");
  clock.advance(1000);
  ASSERT_TRUE(until([&] { return c.got.size() >= 5; }, &c));
  EXPECT_EQ(c.got, "+x+++");
  EXPECT_TRUE(modem->carrier_detect());
  EXPECT_EQ(host_seen, "") << "still online: no OK";
}

TEST_F(VirtualModemTest, BackOnlineAfterTheEscape) {
  open_modem(false);
  Caller c(modem->listen_port());
  answer(c);
  clock.advance(1100);
  host("+++");
  clock.advance(1100);
  ASSERT_TRUE(host_sees("OK", &c));
  c.send("held");
  for (int i = 0; i < 10; ++i) turn();
  EXPECT_EQ(host_seen.find("held"), std::string::npos);
  host("ATO\r");
  ASSERT_TRUE(host_sees("CONNECT", &c));
  EXPECT_TRUE(host_sees("held", &c));  // kept in the kernel, not lost
}

TEST_F(VirtualModemTest, AThousandShortCallsLeaveNothingBehind) {
  Caller warm(modem->listen_port());
  ASSERT_TRUE(host_sees("RING", &warm));
  warm.hang_up();
  ASSERT_TRUE(until([&] { return !modem->holdings().call; }));
  int fds = open_fds();
  for (int i = 0; i < 1000; ++i) {
    Caller c(modem->listen_port());
    ASSERT_TRUE(until([&] { return modem->holdings().call; }, &c)) << i;
    c.hang_up();
    ASSERT_TRUE(until([&] { return !modem->holdings().call; })) << i;
  }
  for (int i = 0; i < 20; ++i) turn();
  EXPECT_EQ(open_fds(), fds);
  VirtualModem::Holdings h = modem->holdings();
  EXPECT_EQ(h.lingering, 0u);
  EXPECT_LE(h.buffer_capacity, 2 * (VirtualModem::kHostRoom + VirtualModem::kPeerRoom));
  std::string r = record();
  std::size_t lines = 0;
  for (std::size_t p = 0; (p = r.find(" abandoned rings=", p)) != std::string::npos; ++p) ++lines;
  EXPECT_EQ(lines, 1001u);
}

// The lines of the record, oldest first.
std::vector<std::string> record_lines(const std::string& record) {
  std::vector<std::string> v;
  std::istringstream in(record);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

std::size_t lines_ending(const std::vector<std::string>& lines, const std::string& end) {
  std::size_t n = 0;
  for (const std::string& l : lines) n += l.ends_with(end) ? 1 : 0;
  return n;
}

const char kNoSuchAccount[] = "logon-failed name=\"JOHN DOE\" why=\"no such account\"";
const std::string kRefusedFor15("\r\nToo many failed logons from your address. Please call again in 15 minutes.\r\n");

// The host's side of a failed logon, as the host tells the line: the
// failure, its reason, the hang-up.
class ThrottleTest : public VirtualModemTest {
 protected:
  // The modem anew, with these settings, listening at that address.
  void open_with(const ThrottleSettings& throttle, const std::string& address = "127.0.0.1") {
    VirtualModemOptions o;
    o.listen_address = address;
    o.listen_port = 0;
    o.call_record_path = record_path;
    o.throttle = throttle;
    std::string err;
    pump.remove(modem.get());
    modem = VirtualModem::open(o, clock, &err);
    ASSERT_TRUE(modem) << err;
    pump.add(modem.get());
    modem->set_modem_control(true, true);
  }
  void fail_logon(Caller& c, const char* failure = kNoSuchAccount) {
    answer(c);
    modem->record(failure);
    modem->record_end("no logon");
    modem->set_modem_control(false, true);
    ASSERT_TRUE(until([&] { return c.closed; }, &c));
    ASSERT_TRUE(host_sees("NO CARRIER"));
    modem->set_modem_control(true, true);
    host_seen.clear();
  }
  // A caller the modem closes at once, with what it was told.
  std::string refused_caller(std::uint16_t port, bool v6 = false) {
    Caller c(port, 0, v6);
    EXPECT_TRUE(until([&] { return c.closed; }, &c));
    EXPECT_FALSE(c.reset);
    return c.got;
  }
};

// Three failed logons within ten minutes: the address is refused, told so
// in one line of text without a ring; each refusal is in the record, the
// first at once and the rest as a count a minute; fifteen minutes later
// the address rings again.
TEST_F(ThrottleTest, ThreeFailedLogonsRefuseTheAddressForFifteenMinutes) {
  for (int i = 0; i < 3; ++i) {
    Caller c(modem->listen_port());
    ASSERT_NO_FATAL_FAILURE(fail_logon(c, i == 1 ? "logon-failed name=\"JOHN SMITH\" why=\"wrong password\""
                                                 : kNoSuchAccount));
    if (i < 2) clock.advance(4 * 60000);  // the third falls within ten minutes of the first
    turn();
  }
  EXPECT_EQ(refused_caller(modem->listen_port()), kRefusedFor15);
  EXPECT_EQ(host_seen.find("RING"), std::string::npos);
  EXPECT_FALSE(modem->ring_indicator());
  std::vector<std::string> lines = record_lines(record());
  EXPECT_EQ(lines_ending(lines, " why=\"no such account\""), 2u) << record();
  EXPECT_EQ(lines_ending(lines, " throttle failures=3 minutes=15"), 1u) << record();
  EXPECT_NE(lines.back().find(" telnet 127.0.0.1:"), std::string::npos) << lines.back();
  EXPECT_TRUE(lines.back().ends_with(" throttled")) << lines.back();

  // More within the minute are counted, and written once it is over.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(refused_caller(modem->listen_port()), kRefusedFor15);
  EXPECT_EQ(record_lines(record()).size(), lines.size());
  clock.advance(60000);
  for (int i = 0; i < 5; ++i) turn();
  ASSERT_EQ(record_lines(record()).size(), lines.size() + 1);
  EXPECT_TRUE(record_lines(record()).back().ends_with(" throttled more=4")) << record();

  // The rest of the fifteen minutes, without waiting.
  clock.advance(15 * 60000 - 60000 - 1000);
  turn();
  EXPECT_NE(refused_caller(modem->listen_port()).find(" in 1 minute."), std::string::npos);
  clock.advance(1000);
  turn();
  Caller back(modem->listen_port());
  EXPECT_TRUE(host_sees("RING", &back));
}

// Failures that do not count (a caller who never gave its names in time),
// and three counted ones more than ten minutes apart, refuse nobody.
TEST_F(ThrottleTest, OnlyCountedFailuresWithinTheWindowRefuse) {
  const char* failures[] = {"logon-failed why=\"no name\"", "logon-failed name=\"JOHN SMITH\" why=\"no password\"",
                            "logon-failed why=\"no name\"", kNoSuchAccount, kNoSuchAccount};
  for (const char* f : failures) {
    Caller c(modem->listen_port());
    ASSERT_NO_FATAL_FAILURE(fail_logon(c, f));
    clock.advance(6 * 60000);
    turn();
  }
  Caller c(modem->listen_port());
  ASSERT_NO_FATAL_FAILURE(fail_logon(c));  // the first counted one is 12 minutes old
  Caller next(modem->listen_port());
  EXPECT_TRUE(host_sees("RING", &next));
  EXPECT_EQ(record().find("throttle"), std::string::npos) << record();
}

// The numbers are the modem's options.
TEST_F(ThrottleTest, TheNumbersAreOptions) {
  ThrottleSettings t;
  t.failures = 1;
  t.refusal_ms = 2 * 60000;
  ASSERT_NO_FATAL_FAILURE(open_with(t));
  Caller c(modem->listen_port());
  ASSERT_NO_FATAL_FAILURE(fail_logon(c));
  EXPECT_NE(refused_caller(modem->listen_port()).find(" in 2 minutes."), std::string::npos);
  EXPECT_NE(record().find(" throttle failures=1 minutes=2\n"), std::string::npos) << record();
}

// Listening on every IPv6 address takes IPv4 callers too; the record
// writes an IPv4 caller as IPv4 and an IPv6 one in brackets, and the
// throttle counts each address on its own.
TEST_F(ThrottleTest, AnIpv6ListenerTakesBothAndTheRecordWritesEachAsItIs) {
  ThrottleSettings t;
  t.failures = 2;
  ASSERT_NO_FATAL_FAILURE(open_with(t, "::"));

  Caller v4(modem->listen_port());
  ASSERT_NO_FATAL_FAILURE(fail_logon(v4));
  for (int i = 0; i < 2; ++i) {
    Caller v6(modem->listen_port(), 0, true);
    ASSERT_NO_FATAL_FAILURE(fail_logon(v6));
  }
  EXPECT_EQ(refused_caller(modem->listen_port(), true), kRefusedFor15);
  clock.advance(CallRecord::kCountMs);  // the next refusal gets a line of its own
  turn();
  Caller v4_again(modem->listen_port());
  ASSERT_NO_FATAL_FAILURE(fail_logon(v4_again));
  EXPECT_EQ(refused_caller(modem->listen_port()), kRefusedFor15);
  std::vector<std::string> lines = record_lines(record());
  EXPECT_EQ(record().find("::ffff:"), std::string::npos) << record();
  EXPECT_EQ(lines_ending(lines, " throttled"), 2u) << record();
  EXPECT_NE(lines[0].find(" telnet 127.0.0.1:"), std::string::npos) << lines[0];
  EXPECT_NE(lines.back().find(" telnet 127.0.0.1:"), std::string::npos) << lines.back();
  EXPECT_NE(record().find(" telnet [::1]:"), std::string::npos) << record();
  EXPECT_EQ(lines_ending(lines, " throttle failures=2 minutes=15"), 2u) << record();
}

// Dialing out: a second modem in the same process is the far end.
class DialTest : public VirtualModemTest {
 protected:
  // The listener's callers are UTF-8 terminals; a call the modem dials is
  // another host of this kind all the same, and every byte crosses as it is.
  DialTest() { listener_charset = DoorCharset{true, false}; }

  VirtualClock far_clock;
  Pump far_pump{far_clock, 2};
  std::unique_ptr<VirtualModem> far;
  std::string far_seen;

  void SetUp() override {
    VirtualModemTest::SetUp();
    start_clock(far_clock);
    open_far(true);
  }
  void open_far(bool telnet) {
    if (far) far_pump.remove(far.get());
    far.reset();
    VirtualModemOptions o;
    o.telnet = telnet;
    o.listen_port = 0;
    o.call_record_path = record_path + ".far";
    std::string err;
    far = VirtualModem::open(o, far_clock, &err);
    ASSERT_TRUE(far) << err;
    far_pump.add(far.get());
    far->set_modem_control(true, true);
  }
  // Both ends telnet, or both raw TCP.
  void open_both(bool telnet) {
    open_modem(telnet);
    open_far(telnet);
  }
  void TearDown() override {
    far_pump.remove(far.get());
    std::remove((record_path + ".far").c_str());
    VirtualModemTest::TearDown();
  }
  void both_turn() {
    turn();
    far_pump.idle();
    std::uint8_t buf[4096];
    std::size_t n;
    while ((n = far->read(buf, sizeof buf)) > 0) far_seen.append(reinterpret_cast<char*>(buf), n);
  }
  bool until_both(const std::function<bool()>& done, int turns = 500) {
    for (int i = 0; i < turns && !done(); ++i) both_turn();
    return done();
  }
  void far_host(const std::string& s) {
    ASSERT_EQ(far->write(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), s.size());
  }
  std::string dial_string() { return "ATDT127.0.0.1:" + std::to_string(far->listen_port()) + "\r"; }
  // Once online: all 256 values, each way at once, arrive as they were sent.
  void every_byte_crosses_both_ways() {
    host_seen.clear();
    far_seen.clear();
    host(every_byte());
    far_host(every_byte());
    ASSERT_TRUE(until_both([&] { return far_seen.size() >= 256 && host_seen.size() >= 256; }));
    EXPECT_EQ(far_seen, every_byte());
    EXPECT_EQ(host_seen, every_byte());
  }
};

TEST_F(DialTest, DialRingsTheFarEndAndConnectsWhenItAnswers) {
  modem->set_speed(9600);
  host(dial_string());
  ASSERT_TRUE(until_both([&] { return far_seen.find("RING") != std::string::npos; }));
  EXPECT_TRUE(until_both([&] { return host_seen.find("\r\nRINGING\r\n") != std::string::npos; }));
  EXPECT_FALSE(modem->carrier_detect());
  far_host("ATE0\rATA\r");
  ASSERT_TRUE(until_both([&] { return far_seen.find("CONNECT") != std::string::npos; }));
  // The answer is the far end's negotiation; the dialer waits a moment to
  // tell an answer from a busy line.
  for (int i = 0; i < 20; ++i) both_turn();
  EXPECT_EQ(host_seen.find("CONNECT"), std::string::npos);
  clock.advance(VirtualModem::kAnswerSettleMs);
  ASSERT_TRUE(until_both([&] { return host_seen.find("\r\nCONNECT 9600\r\n") != std::string::npos; }));
  EXPECT_TRUE(modem->carrier_detect());
  // Let the options settle before binary data goes either way.
  for (int i = 0; i < 20; ++i) both_turn();
  ASSERT_NO_FATAL_FAILURE(every_byte_crosses_both_ways());

  far->set_modem_control(false, true);  // the far end hangs up
  ASSERT_TRUE(until_both([&] { return host_seen.find("NO CARRIER") != std::string::npos; }));
  EXPECT_FALSE(modem->carrier_detect());
  EXPECT_NE(record().find(":" + std::to_string(far->listen_port()) + " dialed outcome=connected"), std::string::npos);
}

TEST_F(DialTest, ANumberOfThePhoneBookDialsItsAddress) {
  phone_book = {{"555-1212", "127.0.0.1:" + std::to_string(far->listen_port())}};
  open_modem(true);
  host("ATDT5551212\r");
  EXPECT_TRUE(until_both([&] { return far_seen.find("RING") != std::string::npos; }));
  host_seen.clear();
  host(" ");  // abandoned; a number not in the book gets NO CARRIER at once
  ASSERT_TRUE(host_sees("\r\nNO CARRIER\r\n"));
  host_seen.clear();
  host("ATDT5551213\r");
  EXPECT_TRUE(host_sees("\r\nNO CARRIER\r\n"));
}

TEST_F(DialTest, DialByNameReachesTheListener) {
  host("ATDlocalhost:" + std::to_string(far->listen_port()) + "\r");
  EXPECT_TRUE(until_both([&] { return far_seen.find("RING") != std::string::npos; }));
}

TEST_F(DialTest, BusyFarEndGivesBusy) {
  Caller other(far->listen_port());  // the far end's line is in use
  ASSERT_TRUE(until_both([&] { return far_seen.find("RING") != std::string::npos; }));
  host(dial_string());
  ASSERT_TRUE(until_both([&] { return host_seen.find("\r\nBUSY\r\n") != std::string::npos; }));
  EXPECT_FALSE(modem->carrier_detect());
  EXPECT_NE(record().find("dialed outcome=busy"), std::string::npos);
}

TEST_F(DialTest, UnansweredCallGivesNoAnswerAfterS7) {
  host("ATS7=20\r");
  host(dial_string());
  ASSERT_TRUE(until_both([&] { return host_seen.find("RINGING") != std::string::npos; }));
  int ringing = 0;
  for (int s = 0; s < 21; ++s) {
    clock.advance(1000);
    both_turn();
  }
  for (std::size_t p = 0; (p = host_seen.find("RINGING", p)) != std::string::npos; ++p) ++ringing;
  EXPECT_EQ(ringing, 4);  // at 0, 6, 12 and 18 s
  EXPECT_NE(host_seen.find("\r\nNO ANSWER\r\n"), std::string::npos);
  // The far end sees its caller leave.
  EXPECT_TRUE(until_both([&] { return !far->holdings().call; }));
}

// A raw line has no negotiation to answer with: the far end's first bytes
// (the answering host's greeting) are its answer, so a raw dial tells
// ringing, an answer, a busy line and no answer apart as a telnet one does.
TEST_F(DialTest, ARawDialRingsUntilTheFarHostSpeaks) {
  open_both(false);
  modem->set_speed(9600);
  host(dial_string());
  ASSERT_TRUE(until_both([&] { return far_seen.find("RING") != std::string::npos; }));
  EXPECT_TRUE(until_both([&] { return host_seen.find("\r\nRINGING\r\n") != std::string::npos; }));
  far_host("ATE0\rATA\r");
  ASSERT_TRUE(until_both([&] { return far_seen.find("CONNECT") != std::string::npos; }));
  for (int i = 0; i < 20; ++i) both_turn();
  EXPECT_EQ(host_seen.find("CONNECT"), std::string::npos) << "answered, but nothing said yet";
  EXPECT_FALSE(modem->carrier_detect());

  far_host("..");  // the answering host greets its caller
  for (int i = 0; i < 20; ++i) both_turn();
  EXPECT_EQ(host_seen.find("CONNECT"), std::string::npos);
  clock.advance(VirtualModem::kAnswerSettleMs);
  ASSERT_TRUE(until_both([&] { return host_seen.find("\r\nCONNECT 9600\r\n..") != std::string::npos; }))
      << "the greeting follows the CONNECT";
  EXPECT_TRUE(modem->carrier_detect());
  ASSERT_NO_FATAL_FAILURE(every_byte_crosses_both_ways());
}

TEST_F(DialTest, ABusyOrSilentFarEndIsNoConnectionOnEitherKindOfLine) {
  for (bool telnet : {true, false}) {
    SCOPED_TRACE(telnet ? "telnet" : "raw");
    {
      open_both(telnet);
      Caller other(far->listen_port());  // the far end's line is in use
      ASSERT_TRUE(until_both([&] { return far_seen.find("RING") != std::string::npos; }));
      host(dial_string());
      ASSERT_TRUE(until_both([&] { return host_seen.find("\r\nBUSY\r\n") != std::string::npos; }));
      EXPECT_EQ(host_seen.find("CONNECT"), std::string::npos);
      EXPECT_FALSE(modem->carrier_detect());
      far_seen.clear();
    }
    {
      // A listener that takes the connection and never says a word.
      open_modem(telnet);
      int silent = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ASSERT_EQ(listen(silent, 4), 0);
      socklen_t len = sizeof a;
      getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
      host("ATS7=20\r");
      host("ATDT127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "\r");
      ASSERT_TRUE(host_sees("\r\nRINGING\r\n"));
      for (int s = 0; s < 21; ++s) {
        clock.advance(1000);
        turn();
      }
      EXPECT_NE(host_seen.find("\r\nNO ANSWER\r\n"), std::string::npos);
      EXPECT_EQ(host_seen.find("CONNECT"), std::string::npos);
      EXPECT_FALSE(modem->holdings().call);
      close(silent);
    }
  }
}

TEST_F(DialTest, KeyWhileDialingAbandonsTheCall) {
  host(dial_string());
  ASSERT_TRUE(until_both([&] { return host_seen.find("RINGING") != std::string::npos; }));
  host(" ");
  EXPECT_TRUE(host_sees("\r\nNO CARRIER\r\n"));
  EXPECT_TRUE(until_both([&] { return !far->holdings().call; }));
}

// A listener whose queue is full: the network drops the attempt, which
// stays under way until S7 runs out.
TEST_F(VirtualModemTest, ADialTheNetworkNeverConnectsGivesNoCarrierAfterS7) {
  int full = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(full, 0), 0);
  socklen_t len = sizeof a;
  getsockname(full, reinterpret_cast<sockaddr*>(&a), &len);
  std::uint16_t port = ntohs(a.sin_port);
  Caller first(port);  // takes the one place of the queue
  pollfd p{first.fd, POLLOUT, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);

  host("ATS7=5\r");
  ASSERT_TRUE(host_sees("OK"));
  host_seen.clear();
  host("ATDT127.0.0.1:" + std::to_string(port) + "\r");
  for (int s = 0; s < 4; ++s) {
    clock.advance(1000);
    turn();
  }
  EXPECT_TRUE(modem->holdings().call);
  EXPECT_EQ(host_seen, "");
  clock.advance(1000);
  ASSERT_TRUE(host_sees("\r\nNO CARRIER\r\n"));
  EXPECT_EQ(host_seen, "\r\nNO CARRIER\r\n") << "never RINGING";
  EXPECT_FALSE(modem->holdings().call);
  EXPECT_NE(record().find("127.0.0.1:" + std::to_string(port) + " dialed outcome=\"no carrier\" error=\"no connection\""),
            std::string::npos);
  close(full);
}

TEST_F(VirtualModemTest, DialFailuresGiveNoCarrier) {
  // A port nobody listens on.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  std::uint16_t dead = ntohs(a.sin_port);
  close(s);

  for (const std::string& dial : {"ATDT127.0.0.1:" + std::to_string(dead) + "\r", std::string("ATDT5551234\r"),
                                 std::string("ATD\r"), std::string("ATDhost:99999\r")}) {
    SCOPED_TRACE(dial);
    host_seen.clear();
    host(dial);
    ASSERT_TRUE(host_sees("\r\nNO CARRIER\r\n"));
    EXPECT_FALSE(modem->holdings().call);
  }
  std::string r = record();
  EXPECT_NE(r.find("127.0.0.1:" + std::to_string(dead) + " dialed outcome=\"no carrier\" error=\"Connection refused\""),
            std::string::npos);
  EXPECT_NE(r.find("T5551234 dialed outcome=failed error=\"no host:port in the dial string\""), std::string::npos);
}

// The caller's character set: the host's code page 437, and the same text
// as a UTF-8 terminal gets it.
const std::string kHostText("\xC9\xCD\xBB Caf\x82 \x01", 10);
const std::string kHostTextUtf8 = "\u2554\u2550\u2557 Caf\u00e9 \u263a";


TEST_F(VirtualModemTest, EachDoorTranslatesAsItsOptionSays) {
  struct Case {
    const char* option;  // of --charset; "" the default
    bool telnet;
    bool utf8;
  };
  const Case cases[] = {
      {"", true, false},
      {"", false, false},
      {"telnet=cp437", true, false},
      {"telnet=utf8", true, true},
      {"TELNET=UTF-8", true, true},
      {"raw=utf8", false, true},
      {"telnet=utf8", false, false},  // the listener is raw: no callers of that door
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.option) + (k.telnet ? " on a telnet line" : " on a raw line"));
    VirtualModemOptions o;
    o.telnet = k.telnet;
    std::string err;
    if (*k.option) {
      ASSERT_TRUE(apply_charset_option(k.option, &o, &err)) << err;
    }
    listener_charset = o.charset;
    open_modem(k.telnet);
    Caller c(modem->listen_port());
    answer(c);
    if (k.telnet) agree_binary(c);
    host(kHostText);
    const std::string want = k.utf8 ? kHostTextUtf8 : kHostText;
    ASSERT_TRUE(until([&] { return c.got.size() >= want.size(); }, &c));
    EXPECT_EQ(c.got, want);
    // A UTF-8 caller's accent arrives in the code page, its box corner too;
    // what the code page draws for a control is not that control.
    c.send(k.utf8 ? "Caf\u00e9 \u2554\u263a" : "Caf\x82 \xC9\x01");
    ASSERT_TRUE(until([&] { return host_seen.size() >= 7; }, &c));
    EXPECT_EQ(host_seen, k.utf8 ? "Caf\x82 \xC9?" : std::string("Caf\x82 \xC9\x01"));
    EXPECT_NE(record().find(k.utf8 ? " answered rings=1 charset=utf8\n" : " answered rings=1 charset=cp437\n"),
              std::string::npos)
        << record();
    host_seen.clear();
  }
}

TEST(CharsetOption, NamesADoorAndACharacterSet) {
  VirtualModemOptions o;
  std::string err;
  EXPECT_FALSE(o.charset.utf8);
  EXPECT_TRUE(o.ssh_charset.utf8);
  ASSERT_TRUE(apply_charset_option("ssh=cp437", &o, &err));
  EXPECT_FALSE(o.ssh_charset.utf8);
  // Detect keeps the door's own choice for a terminal that does not answer.
  ASSERT_TRUE(apply_charset_option("ssh=detect", &o, &err));
  EXPECT_TRUE(o.ssh_charset.utf8 && o.ssh_charset.detect);
  ASSERT_TRUE(apply_charset_option("telnet=utf8", &o, &err));
  ASSERT_TRUE(apply_charset_option("telnet=detect", &o, &err));
  EXPECT_TRUE(o.charset.detect);
  EXPECT_FALSE(o.charset.utf8);
  // The browser's terminal is UTF-8; its door may say otherwise.
  EXPECT_TRUE(o.web_charset.utf8);
  ASSERT_TRUE(apply_charset_option("WEB=cp437", &o, &err));
  EXPECT_FALSE(o.web_charset.utf8);
  ASSERT_TRUE(apply_charset_option("web=detect", &o, &err));
  EXPECT_TRUE(o.web_charset.utf8 && o.web_charset.detect);
  for (const char* bad : {"ssh", "ssh=", "=utf8", "www=utf8", "web=latin1", "ssh=latin1", "COM1=utf8"}) {
    SCOPED_TRACE(bad);
    err.clear();
    EXPECT_FALSE(apply_charset_option(bad, &o, &err));
    EXPECT_NE(err.find("--charset"), std::string::npos) << err;
  }
}

// A start of a character whose rest does not come is dropped at its time,
// which the modem asks the pump for: a byte that comes later begins afresh.
TEST_F(VirtualModemTest, AStartOfACharacterWithoutItsRestIsDroppedOnTheModemsClock) {
  listener_charset = DoorCharset{true, false};
  open_modem(false);
  Caller c(modem->listen_port());
  answer(c);
  c.send("\xC3");
  const std::int64_t sent_at = clock.now();
  turn();
  const std::int64_t due = modem->next_wakeup_ms();
  EXPECT_GT(due, sent_at);
  EXPECT_LE(due, clock.now() + kCharsetHoldMs);
  clock.set_monotonic(due);
  turn();
  EXPECT_EQ(modem->next_wakeup_ms(), -1) << "nothing is held any more";
  EXPECT_EQ(host_seen, "");
  c.send("\xA9" "A\xC3");
  ASSERT_TRUE(host_sees("?A", &c));
  c.send("\xA9");
  ASSERT_TRUE(host_sees("?A\x82", &c)) << "a rest that comes in time completes its character";
}

// Asked, a terminal's answer decides; the host's first text waits for it,
// never longer than the probe's time-out, and the host never sees it.
TEST_F(VirtualModemTest, DetectAsksTheTerminalAndTheHostsTextWaitsForTheAnswer) {
  struct Case {
    const char* what;
    std::string answer;  // "" none
    bool utf8;
    const char* verdict;
  };
  const Case cases[] = {
      {"a UTF-8 terminal", "\x1b[1;1R", true, "detected charset=utf8 answer=utf8"},
      {"one that gives the space a column", "\x1b[24;2R", true, "detected charset=utf8 answer=utf8"},
      {"an 8-bit terminal", "\x1b[1;4R", false, "detected charset=cp437 answer=8bit"},
      {"no answer", "", false, "detected charset=cp437 answer=none"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    listener_charset = DoorCharset{false, true};
    open_modem(false);
    Caller c(modem->listen_port());
    answer(c);
    const std::int64_t answered_at = clock.now();
    // The answer's time-out is the modem's to keep.
    EXPECT_GT(modem->next_wakeup_ms(), answered_at);
    EXPECT_LE(modem->next_wakeup_ms(), answered_at + kCharsetProbeMs);
    host(kHostText + "Enter First Name");
    const std::string request(charset_probe_request());
    ASSERT_TRUE(until([&] { return c.got.size() >= request.size(); }, &c));
    EXPECT_EQ(c.got, request);
    c.got.clear();
    // What the caller types before the answer reaches the host, the answer not.
    if (!k.answer.empty()) c.send("x" + k.answer + "y");
    const std::string want = (k.utf8 ? kHostTextUtf8 : kHostText) + "Enter First Name";
    ASSERT_TRUE(until([&] { return c.got.size() >= want.size(); }, &c));
    EXPECT_EQ(c.got, want);
    EXPECT_LE(clock.now() - answered_at, kCharsetProbeMs);
    if (!k.answer.empty()) {
      ASSERT_TRUE(host_sees("xy", &c));
      EXPECT_EQ(host_seen, "xy");
    }
    const std::string r = record();
    EXPECT_NE(r.find(" answered rings=1 charset=detect\n"), std::string::npos) << r;
    EXPECT_NE(r.find(std::string(" ") + k.verdict + "\n"), std::string::npos) << r;
    host_seen.clear();
  }
}

// While a transfer or a program has the line every byte passes as it is,
// both ways; given back, the line translates again.
TEST_F(VirtualModemTest, ATransparentLinePassesEveryByteUntilItIsGivenBack) {
  listener_charset = DoorCharset{true, false};
  open_modem(false);
  Caller c(modem->listen_port());
  answer(c);
  // The start of a character the caller sent just before: it is the host's
  // as it came.
  c.send("\xC3");
  turn();
  modem->set_transparent(true);
  turn();
  EXPECT_EQ(host_seen, "\xC3");
  host_seen.clear();
  host(every_byte());
  ASSERT_TRUE(until([&] { return c.got.size() >= 256; }, &c));
  EXPECT_EQ(c.got, every_byte());
  c.send(every_byte());
  ASSERT_TRUE(until([&] { return host_seen.size() >= 256; }, &c));
  EXPECT_EQ(host_seen, every_byte());
  modem->set_transparent(false);
  c.got.clear();
  host(kHostText);
  ASSERT_TRUE(until([&] { return c.got.size() >= kHostTextUtf8.size(); }, &c));
  EXPECT_EQ(c.got, kHostTextUtf8);
}


}  // namespace

namespace {

// The SSH door beside the telnet one. The callers are libssh's client in
// this process, turned between the modem's turns.
class SshDoorTest : public VirtualModemTest {
 protected:
  void SetUp() override {
    start_clock(clock);
    clock_follows_waits = false;
    ssh_door = &test_door();
    fds_before = open_fds();
    open_modem(true);
  }

  int fds_before = 0;

  std::unique_ptr<LibsshCaller> ssh_caller(const char* user = "guest") {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(modem->ssh_listen_port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return std::make_unique<LibsshCaller>(fd, user);
  }
  // Runs a client step between the modem's turns until it is done.
  int step(const std::function<int()>& f) {
    for (int i = 0; i < 5000; ++i) {
      int rc = f();
      if (rc != SSH_AGAIN) return rc;
      turn();
    }
    return SSH_AGAIN;
  }
  void open_call(LibsshCaller& c) {
    ASSERT_EQ(step([&] { return c.connect(); }), SSH_OK);
    finish_call(c);
  }
  // From the key exchange to the open call.
  void finish_call(LibsshCaller& c) {
    ASSERT_EQ(step([&] { return c.auth_none(); }), SSH_OK);
    ASSERT_EQ(step([&] { return c.open_channel(); }), SSH_OK);
    ASSERT_EQ(step([&] { return c.pty("xterm", 80, 25); }), SSH_OK);
    ASSERT_EQ(step([&] { return c.shell(); }), SSH_OK);
  }
  // What the caller reads until it has want bytes, or its channel's EOF.
  std::string caller_reads(LibsshCaller& c, std::size_t want = std::string::npos) {
    std::string got;
    for (int i = 0; i < 5000 && got.size() < want && !ssh_channel_is_eof(c.ch); ++i) {
      char buf[4096];
      int n = ssh_channel_read_nonblocking(c.ch, buf, sizeof buf, 0);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
      if (n < 0) break;
      turn();
    }
    return got;
  }
  // The client sends what libssh holds for the modem.
  static void client_turn(LibsshCaller& c) { ssh_channel_poll(c.ch, 0); }
  void answer_ssh(LibsshCaller& c, bool connected = false) {
    if (connected) finish_call(c);
    else open_call(c);
    ASSERT_TRUE(host_sees("RING"));
    host("ATA\r");
    ASSERT_TRUE(host_sees("CONNECT"));
    host_seen.clear();
  }
};

}  // namespace

TEST_F(SshDoorTest, AnSshCallerRingsOnceOpenAndEveryByteCrossesExactlyBothWays) {
  ssh_charset = DoorCharset{};  // code page 437 as it is
  open_modem(true);
  modem->set_speed(19200);
  auto c = ssh_caller("Bob Smith");
  ASSERT_EQ(step([&] { return c->connect(); }), SSH_OK);
  ASSERT_EQ(step([&] { return c->auth_none(); }), SSH_OK);
  ASSERT_EQ(step([&] { return c->open_channel(); }), SSH_OK);
  for (int i = 0; i < 20; ++i) turn();
  EXPECT_EQ(host_seen, "") << "a call still setting up does not ring";
  EXPECT_FALSE(modem->ring_indicator());
  ASSERT_EQ(step([&] { return c->pty("xterm", 80, 25); }), SSH_OK);
  ASSERT_EQ(step([&] { return c->shell(); }), SSH_OK);
  ASSERT_TRUE(host_sees("\r\nRING\r\n"));
  EXPECT_TRUE(modem->ring_indicator());
  host("ATA\r");
  ASSERT_TRUE(host_sees("\r\nCONNECT 19200\r\n"));
  EXPECT_TRUE(modem->carrier_detect());
  host_seen.clear();

  // No telnet on this door: 0xff and CR NUL are bytes like any other.
  const std::string bytes = every_byte() + std::string("\r\0\xff\xff", 4);
  host(bytes);
  EXPECT_EQ(caller_reads(*c, bytes.size()), bytes);
  ASSERT_EQ(ssh_channel_write(c->ch, bytes.data(), static_cast<std::uint32_t>(bytes.size())),
            static_cast<int>(bytes.size()));
  ASSERT_TRUE(until([&] { return client_turn(*c), host_seen.size() >= bytes.size(); }));
  EXPECT_EQ(host_seen, bytes);
  EXPECT_NE(record().find(" ssh 127.0.0.1:"), std::string::npos);
  EXPECT_NE(record().find(" answered rings=1 user=\"Bob Smith\" charset=cp437\n"), std::string::npos) << record();

  // The host's hang-up: its last words, then the channel closes.
  host_seen.clear();
  host("Goodbye!\r\n");
  modem->set_modem_control(false, true);
  EXPECT_FALSE(modem->carrier_detect());
  EXPECT_EQ(caller_reads(*c), "Goodbye!\r\n");
  EXPECT_TRUE(ssh_channel_is_eof(c->ch));
  EXPECT_TRUE(host_sees("\r\nNO CARRIER\r\n"));
  EXPECT_NE(record().find(" hangup by=host"), std::string::npos);
  // The caller leaves, as a client does once its channel is closed.
  c->drop();
  for (int i = 0; i < 50 && modem->holdings().lingering > 0; ++i) turn();
  EXPECT_EQ(modem->holdings().lingering, 0u);
  c.reset();
  pump.remove(modem.get());
  modem.reset();
  EXPECT_EQ(open_fds(), fds_before);
}

TEST_F(SshDoorTest, TheCallerClosingTheChannelIsNoCarrier) {
  auto c = ssh_caller();
  answer_ssh(*c);
  ssh_channel_close(c->ch);
  ASSERT_TRUE(until([&] { return client_turn(*c), host_seen.find("\r\nNO CARRIER\r\n") != std::string::npos; }));
  EXPECT_FALSE(modem->carrier_detect());
  modem->record_end("off abnormally");
  EXPECT_NE(record().find(" hangup by=caller reason=\"off abnormally\""), std::string::npos) << record();
}

// Whoever holds the line, or sets up a call on it, the caller at either
// door hears that it is busy, and the call holding it goes on.
TEST_F(SshDoorTest, ATelnetCallerHoldingTheLineMakesAnSshCallerBusy) {
  Caller t(modem->listen_port());
  ASSERT_TRUE(host_sees("RING", &t));
  auto c = ssh_caller();
  open_call(*c);
  EXPECT_NE(caller_reads(*c).find("The line is busy."), std::string::npos);
  EXPECT_TRUE(ssh_channel_is_eof(c->ch));
  EXPECT_NE(record().find(" ssh 127.0.0.1:"), std::string::npos);
  EXPECT_NE(record().find(" busy\n"), std::string::npos);
  host("ATA\r");
  EXPECT_TRUE(host_sees("CONNECT", &t));
}

TEST_F(SshDoorTest, AnSshCallerHoldingTheLineMakesEveryOtherCallerBusy) {
  auto first = ssh_caller();
  ASSERT_EQ(step([&] { return first->connect(); }), SSH_OK);
  // Still setting up: a second SSH caller is busy already.
  auto second = ssh_caller();
  open_call(*second);
  EXPECT_NE(caller_reads(*second).find("The line is busy."), std::string::npos);
  answer_ssh(*first, true);
  Caller t(modem->listen_port());
  ASSERT_TRUE(until([&] { return t.closed; }, &t));
  EXPECT_NE(t.got.find("The line is busy."), std::string::npos);
  EXPECT_TRUE(modem->carrier_detect());
  host("still here");
  EXPECT_EQ(caller_reads(*first, 10), "still here");
}

TEST_F(SshDoorTest, ASetupNeverCompletedIsDroppedAtTheLimitAndTheLineIsFree) {
  auto c = ssh_caller();
  ASSERT_EQ(step([&] { return c->connect(); }), SSH_OK);
  ASSERT_EQ(step([&] { return c->auth_none(); }), SSH_OK);
  // The host's hang-up between calls does not end a setup it never saw.
  modem->set_modem_control(false, true);
  modem->set_modem_control(true, true);
  clock.advance(SshCallOptions{}.setup_limit_ms - 1);
  for (int i = 0; i < 5; ++i) turn();
  EXPECT_TRUE(modem->holdings().call);
  clock.advance(1);
  ASSERT_TRUE(until([&] { return !modem->holdings().call; }));
  EXPECT_NE(record().find(" ssh 127.0.0.1:"), std::string::npos);
  EXPECT_NE(record().find(" unopened reason=\"setup time ran out\"\n"), std::string::npos) << record();
  EXPECT_EQ(host_seen, "");
  c.reset();
  Caller t(modem->listen_port());
  EXPECT_TRUE(host_sees("RING", &t));
}

TEST_F(SshDoorTest, AnSshCallerIsAUtf8TerminalUnlessTheDoorSaysOtherwise) {
  auto c = ssh_caller();
  answer_ssh(*c);
  host(kHostText);
  EXPECT_EQ(caller_reads(*c, kHostTextUtf8.size()), kHostTextUtf8);
  const std::string typed = "Caf\u00e9";
  ASSERT_EQ(ssh_channel_write(c->ch, typed.data(), static_cast<std::uint32_t>(typed.size())),
            static_cast<int>(typed.size()));
  ASSERT_TRUE(until([&] { return client_turn(*c), host_seen.size() >= 4; }));
  EXPECT_EQ(host_seen, "Caf\x82");
  EXPECT_NE(record().find(" answered rings=1 user=guest charset=utf8\n"), std::string::npos) << record();
}

// Asked and not answered, the door's own choice stands: UTF-8 for SSH.
TEST_F(SshDoorTest, DetectWithoutAnAnswerKeepsTheDoorsUtf8) {
  ssh_charset = DoorCharset{true, true};
  open_modem(true);
  auto c = ssh_caller();
  answer_ssh(*c);
  host(kHostText);
  clock.advance(kCharsetProbeMs);
  const std::string request(charset_probe_request());
  EXPECT_EQ(caller_reads(*c, request.size() + kHostTextUtf8.size()), request + kHostTextUtf8);
  EXPECT_NE(record().find(" detected charset=utf8 answer=none\n"), std::string::npos) << record();
}

// The throttle stands at every door: an address refused for its logons at
// the telnet door is refused at the SSH door too, with the same line of
// text on the bare socket before any SSH version line (no key exchange is
// run for it), and its SSH calls' failures count as well.
TEST_F(SshDoorTest, TheThrottleRefusesAtTheSshDoorBeforeAnyCryptography) {
  for (int i = 0; i < 2; ++i) {
    Caller c(modem->listen_port());
    answer(c);
    modem->record(kNoSuchAccount);
    modem->set_modem_control(false, true);
    ASSERT_TRUE(until([&] { return c.closed; }, &c));
    modem->set_modem_control(true, true);
  }
  {
    auto c = ssh_caller();
    ASSERT_NO_FATAL_FAILURE(answer_ssh(*c));
    modem->record(kNoSuchAccount);
    modem->set_modem_control(false, true);
    c->drop();
    for (int i = 0; i < 50 && modem->holdings().lingering > 0; ++i) turn();
    modem->set_modem_control(true, true);
  }
  EXPECT_NE(record().find(" ssh 127.0.0.1:"), std::string::npos);
  EXPECT_NE(record().find(" throttle failures=3 minutes=15\n"), std::string::npos) << record();
  Caller bare(modem->ssh_listen_port());
  ASSERT_TRUE(until([&] { return bare.closed; }, &bare));
  EXPECT_EQ(bare.got, kRefusedFor15);
  std::vector<std::string> lines = record_lines(record());
  EXPECT_NE(lines.back().find(" ssh 127.0.0.1:"), std::string::npos) << lines.back();
  EXPECT_TRUE(lines.back().ends_with(" throttled")) << lines.back();
  EXPECT_FALSE(modem->holdings().call);
}

// An SSH caller who takes none of the host's bytes is a dead line too.
TEST_F(SshDoorTest, AnSshCallerWhoTakesNothingDropsTheCall) {
  auto c = ssh_caller();
  ASSERT_NO_FATAL_FAILURE(answer_ssh(*c));
  const std::vector<std::uint8_t> block(16384, 'x');
  int refused = 0;
  for (int i = 0; i < 20000 && refused < 50; ++i) {
    refused = modem->write(block.data(), block.size()) == 0 ? refused + 1 : 0;
    turn();
  }
  ASSERT_EQ(refused, 50) << "the caller never stopped taking";
  clock.advance(VirtualModem::kStalledBeforeLogonMs - 1000);
  for (int i = 0; i < 5; ++i) turn();
  EXPECT_TRUE(modem->carrier_detect());
  clock.advance(1000);
  ASSERT_TRUE(until([&] { return !modem->carrier_detect(); }));
  EXPECT_TRUE(host_sees("\r\nNO CARRIER\r\n"));
  modem->record_end("off abnormally");
  EXPECT_NE(record().find(" ssh 127.0.0.1:"), std::string::npos);
  EXPECT_NE(record().find(" hangup by=line reason=\"off abnormally\""), std::string::npos) << record();
}

namespace {

// The web door beside the telnet one. The callers are plain sockets that
// speak the browser's side of the WebSocket (ws_test_frames.h).
class WebDoorTest : public VirtualModemTest {
 protected:
  void SetUp() override {
    start_clock(clock);
    WebPages pages;
    pages.add("index.html", WebPage{"text/html; charset=utf-8", "<p>call</p>"});
    WebDoorRules rules;
    rules.proxies = {"127.0.0.1"};
    door = std::make_unique<WebDoor>(std::move(pages), rules);
    web_door = door.get();
    fds_before = open_fds();
    open_modem(true);
  }
  std::unique_ptr<WebDoor> door;
  int fds_before = 0;

  // A browser's call at /call, its 101 seen.
  std::unique_ptr<Caller> web_caller(const std::string& fields = "Origin: http://bbs.test:8080\r\n") {
    auto c = std::make_unique<Caller>(modem->web_listen_port());
    c->send(ws_test::upgrade_request(fields));
    EXPECT_TRUE(until([&] { return c->got.find("\r\n\r\n") != std::string::npos; }, c.get()));
    EXPECT_EQ(c->got.substr(0, 12), "HTTP/1.1 101");
    return c;
  }
  static std::vector<ws_test::Frame> frames_of(const Caller& c) {
    std::size_t head = c.got.find("\r\n\r\n");
    return ws_test::frames(head == std::string::npos ? "" : c.got.substr(head + 4));
  }
  static std::string data_of(const Caller& c) {
    std::string d;
    for (const ws_test::Frame& f : frames_of(c))
      if (f.opcode == 2) d += f.payload;
    return d;
  }
  static std::uint16_t close_of(const Caller& c) {
    for (const ws_test::Frame& f : frames_of(c))
      if (f.opcode == 8) return ws_test::close_code(f);
    return 0;
  }
  void answer_web(Caller& c) {
    ASSERT_TRUE(host_sees("RING", &c));
    host("ATA\r");
    ASSERT_TRUE(host_sees("CONNECT", &c));
    host_seen.clear();
  }
};

}  // namespace

TEST_F(WebDoorTest, ABrowserRingsOnceUpgradedAndTheLineSpeaksUtf8ToIt) {
  modem->set_speed(19200);
  auto c = web_caller();
  ASSERT_TRUE(host_sees("\r\nRING\r\n", c.get()));
  host("ATA\r");
  ASSERT_TRUE(host_sees("\r\nCONNECT 19200\r\n", c.get()));
  host_seen.clear();
  // The host's box and accent in code page 437, the page's in UTF-8.
  host("\xc9\xcd\xbb Andr\x82\r\n");
  ASSERT_TRUE(until([&] { return data_of(*c).size() >= 14; }, c.get()));
  EXPECT_EQ(data_of(*c), "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 Andr\xc3\xa9\r\n");
  c->send(ws_test::frame(1, "Andr\xc3\xa9 \xe2\x94\x80\r"));
  ASSERT_TRUE(host_sees("\r", c.get()));
  EXPECT_EQ(host_seen, "Andr\x82 \xc4\r");
  EXPECT_NE(record().find(" web 127.0.0.1:"), std::string::npos) << record();
  EXPECT_NE(record().find(" answered rings=1 charset=utf8\n"), std::string::npos) << record();

  // The host's hang-up: its last words, then the close.
  host("Goodbye!\r\n");
  modem->set_modem_control(false, true);
  ASSERT_TRUE(until([&] { return close_of(*c) != 0; }, c.get()));
  EXPECT_EQ(close_of(*c), 1000);
  EXPECT_NE(data_of(*c).find("Goodbye!\r\n"), std::string::npos);
  EXPECT_TRUE(host_sees("\r\nNO CARRIER\r\n"));
  c->send(ws_test::frame(8, ws_test::close_payload(1000)));
  ASSERT_TRUE(until([&] { return c->closed; }, c.get()));
  ASSERT_TRUE(until([&] { return modem->holdings().lingering == 0; }));
  c.reset();
  pump.remove(modem.get());
  modem.reset();
  EXPECT_EQ(open_fds(), fds_before);
}

TEST_F(WebDoorTest, TheCallersCloseFrameIsNoCarrier) {
  auto c = web_caller();
  answer_web(*c);
  c->send(ws_test::frame(8, ws_test::close_payload(1001)));
  ASSERT_TRUE(host_sees("\r\nNO CARRIER\r\n", c.get()));
  EXPECT_FALSE(modem->carrier_detect());
  EXPECT_EQ(close_of(*c), 1001);
  modem->record_end("off abnormally");
  EXPECT_NE(record().find(" hangup by=caller reason=\"off abnormally\""), std::string::npos) << record();
}

TEST_F(WebDoorTest, APageIsServedWhileTheLineIsHeldAndRingsNothing) {
  Caller t(modem->listen_port());
  ASSERT_TRUE(host_sees("RING", &t));
  host_seen.clear();
  Caller page(modem->web_listen_port());
  page.send("GET / HTTP/1.1\r\nHost: bbs.test\r\n\r\n");
  ASSERT_TRUE(until([&] { return page.closed; }, &page));
  EXPECT_EQ(page.got.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_NE(page.got.find("\r\n\r\n<p>call</p>"), std::string::npos);
  EXPECT_EQ(record().find(" web "), std::string::npos) << record();
  host("ATA\r");
  EXPECT_TRUE(host_sees("CONNECT", &t));
}

// Whoever holds the line, the caller at the other door hears it is busy.
TEST_F(WebDoorTest, ATelnetCallerHoldingTheLineMakesABrowserBusy) {
  Caller t(modem->listen_port());
  ASSERT_TRUE(host_sees("RING", &t));
  auto c = web_caller();
  ASSERT_TRUE(until([&] { return close_of(*c) != 0; }, c.get()));
  EXPECT_EQ(data_of(*c), VirtualModemOptions{}.busy_text);
  EXPECT_EQ(close_of(*c), 1013);
  EXPECT_NE(record().find(" web 127.0.0.1:"), std::string::npos);
  EXPECT_NE(record().find(" busy\n"), std::string::npos);
  host("ATA\r");
  EXPECT_TRUE(host_sees("CONNECT", &t));
}

TEST_F(WebDoorTest, ABrowserHoldingTheLineMakesEveryOtherCallerBusy) {
  auto first = web_caller();
  answer_web(*first);
  auto second = web_caller();
  ASSERT_TRUE(until([&] { return close_of(*second) != 0; }, second.get()));
  EXPECT_EQ(close_of(*second), 1013);
  Caller t(modem->listen_port());
  ASSERT_TRUE(until([&] { return t.closed; }, &t));
  EXPECT_NE(t.got.find("The line is busy."), std::string::npos);
  EXPECT_TRUE(modem->carrier_detect());
  host("still here");
  ASSERT_TRUE(until([&] { return data_of(*first).size() >= 10; }, first.get()));
  EXPECT_EQ(data_of(*first), "still here");
}

TEST_F(WebDoorTest, TheCallerLeavingBeforeTheAnswerStopsTheRinging) {
  auto c = web_caller();
  ASSERT_TRUE(host_sees("RING", c.get()));
  c->hang_up();
  ASSERT_TRUE(until([&] { return !modem->holdings().call; }));
  EXPECT_NE(record().find(" abandoned rings=1"), std::string::npos) << record();
  Caller t(modem->listen_port());
  EXPECT_TRUE(host_sees("RING", &t));
}

TEST_F(WebDoorTest, ACallFromAnotherSitesPageIsRefusedAndTheRecordSaysWhy) {
  Caller c(modem->web_listen_port());
  c.send(ws_test::upgrade_request("Origin: http://evil.test\r\n"));
  ASSERT_TRUE(until([&] { return c.closed; }, &c));
  EXPECT_EQ(c.got.substr(0, 12), "HTTP/1.1 403");
  EXPECT_FALSE(modem->holdings().call);
  EXPECT_NE(record().find(" web 127.0.0.1:"), std::string::npos) << record();
  EXPECT_NE(record().find(" unopened reason=\"origin not allowed\"\n"), std::string::npos) << record();
  EXPECT_EQ(record().find("unopened", record().find("unopened") + 1), std::string::npos) << "noted once";
}

// A browser opens several connections at once for the page's files, and
// some it never uses; idle ones must not keep the page from loading.
TEST_F(WebDoorTest, ConnectionsThatSayNothingDoNotKeepThePageFromLoading) {
  std::vector<std::unique_ptr<Caller>> idle;
  for (int i = 0; i < 12; ++i) idle.push_back(std::make_unique<Caller>(modem->web_listen_port()));
  for (int i = 0; i < 20; ++i) turn();
  Caller page(modem->web_listen_port());
  page.send("GET / HTTP/1.1\r\nHost: bbs.test\r\n\r\n");
  ASSERT_TRUE(until([&] { return page.closed; }, &page));
  EXPECT_EQ(page.got.substr(0, 15), "HTTP/1.1 200 OK");
  // The idle ones go at the request's time limit.
  clock.advance(WebSessionOptions{}.setup_limit_ms);
  ASSERT_TRUE(until([&] {
    for (auto& c : idle) c->pull();
    for (auto& c : idle)
      if (!c->closed) return false;
    return true;
  }));
  EXPECT_EQ(modem->holdings().lingering, 0u);
}

TEST_F(WebDoorTest, AProxysForwardedAddressIsTheCallersInTheRecord) {
  auto c = web_caller("X-Forwarded-For: 203.0.113.9\r\n");
  answer_web(*c);
  EXPECT_NE(record().find(" web 203.0.113.9 answered rings=1 charset=utf8\n"), std::string::npos) << record();
}

// A browser's failed logons count for the address its proxy forwarded,
// which has no port; once refused, that address hears the throttle's line
// in a frame and the close 1008, never ringing, while another behind the
// same proxy still calls.
TEST_F(WebDoorTest, TheThrottleRefusesAForwardedAddressInAFrameBeforeTheLineRings) {
  const std::string from_bot = "X-Forwarded-For: 203.0.113.9\r\n";
  for (int i = 0; i < 3; ++i) {
    auto c = web_caller(from_bot);
    ASSERT_NO_FATAL_FAILURE(answer_web(*c));
    modem->record(kNoSuchAccount);
    modem->set_modem_control(false, true);
    ASSERT_TRUE(until([&] { return close_of(*c) != 0; }, c.get()));
    ASSERT_TRUE(host_sees("NO CARRIER"));
    modem->set_modem_control(true, true);
  }
  EXPECT_NE(record().find(" web 203.0.113.9 throttle failures=3 minutes=15\n"), std::string::npos) << record();
  host_seen.clear();
  auto refused = web_caller(from_bot);
  ASSERT_TRUE(until([&] { return close_of(*refused) != 0; }, refused.get()));
  EXPECT_EQ(data_of(*refused), kRefusedFor15);
  EXPECT_EQ(close_of(*refused), 1008);
  EXPECT_FALSE(modem->holdings().call);
  EXPECT_TRUE(record_lines(record()).back().ends_with(" web 203.0.113.9 throttled")) << record();
  auto other = web_caller("X-Forwarded-For: 203.0.113.10\r\n");
  EXPECT_TRUE(host_sees("RING", other.get()));
  EXPECT_EQ(host_seen.find("RING"), host_seen.rfind("RING")) << "the refused caller rang";
}

// The web door's character set is its own setting, as any door's.
TEST_F(WebDoorTest, AWebDoorSetToCodePage437PassesTheHostsBytes) {
  web_charset = DoorCharset{};
  open_modem(true);
  auto c = web_caller();
  ASSERT_NO_FATAL_FAILURE(answer_web(*c));
  host("\xc9\xcd\xbb\r\n");
  ASSERT_TRUE(until([&] { return data_of(*c).size() >= 5; }, c.get()));
  EXPECT_EQ(data_of(*c), "\xc9\xcd\xbb\r\n");
  EXPECT_NE(record().find(" answered rings=1 charset=cp437\n"), std::string::npos) << record();
}

// The web call's translation is off while a transfer or a program has the
// line, as at any door, and back when the line is given back.
TEST_F(WebDoorTest, ATransparentLinePassesTheWebCallersBytesAsTheyAre) {
  auto c = web_caller();
  ASSERT_NO_FATAL_FAILURE(answer_web(*c));
  modem->set_transparent(true);
  host(every_byte());
  ASSERT_TRUE(until([&] { return data_of(*c).size() >= 256; }, c.get()));
  EXPECT_EQ(data_of(*c), every_byte());
  c->send(ws_test::frame(2, every_byte()));
  ASSERT_TRUE(until([&] { return host_seen.size() >= 256; }, c.get()));
  EXPECT_EQ(host_seen, every_byte());
  modem->set_transparent(false);
  host_seen.clear();
  const std::size_t before = data_of(*c).size();
  host("\xc9\xcd\xbb");
  ASSERT_TRUE(until([&] { return data_of(*c).size() >= before + 9; }, c.get()));
  EXPECT_EQ(data_of(*c).substr(before), "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97");
  c->send(ws_test::frame(2, "\xc3\xa9"));
  ASSERT_TRUE(until([&] { return !host_seen.empty(); }, c.get()));
  EXPECT_EQ(host_seen, "\x82");
}
