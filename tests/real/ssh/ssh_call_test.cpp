// The door's SSH calls against libssh's client in the same process, on real
// loopback sockets. The door's clock is the test's: the setup limit and the
// linger pass by setting `now`, not by waiting.

#include "real/ssh/ssh_call.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "real/ssh/libssh_caller.h"
#include "real/ssh/ssh_test_door.h"

namespace {

constexpr std::int64_t kStart = 100000;

// Bytes of every value, then a long pseudo-random run.
std::string test_bytes(std::size_t random_len) {
  std::string s;
  for (int round = 0; round < 4; ++round)
    for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  std::mt19937 rng(23);
  for (std::size_t i = 0; i < random_len; ++i) s.push_back(static_cast<char>(rng() & 0xff));
  return s;
}

class SshCallTest : public ::testing::Test {
 protected:
  std::int64_t now = kStart;
  int fds_before = 0;
  std::unique_ptr<SshCall> call;
  std::unique_ptr<LibsshCaller> caller;

  void SetUp() override {
    test_door();  // its keys are loaded before the count
    fds_before = open_fds();
  }

  void answer(const SshCallOptions& options = {}, const char* user = "guest") {
    auto [c, h] = loopback_pair();
    ASSERT_GE(c, 0);
    std::string err;
    call = SshCall::answer(test_door(), h, options, now, &err);
    ASSERT_TRUE(call) << err;
    caller = std::make_unique<LibsshCaller>(c, user);
  }
  int step(const std::function<int()>& f) { return until_done(*call, *caller, now, f); }
  void turns(int n) {
    for (int i = 0; i < n; ++i) turn(*call, *caller, now, 0);
  }
  // The caller gets as far as the open call: key exchange, authentication,
  // channel, pty and shell.
  void open_call(const SshCallOptions& options = {}) {
    answer(options);
    ASSERT_EQ(step([&] { return caller->connect(); }), SSH_OK);
    ASSERT_EQ(step([&] { return caller->auth_none(); }), SSH_OK);
    ASSERT_EQ(step([&] { return caller->open_channel(); }), SSH_OK);
    ASSERT_EQ(step([&] { return caller->pty("vt100", 80, 25); }), SSH_OK);
    ASSERT_EQ(step([&] { return caller->shell(); }), SSH_OK);
  }
  // What the caller reads until the channel reports EOF, or turns run out.
  std::string caller_reads_to_eof() {
    std::string got;
    for (int i = 0; i < 2000 && !ssh_channel_is_eof(caller->ch); ++i) {
      char buf[4096];
      int n = ssh_channel_read_nonblocking(caller->ch, buf, sizeof buf, 0);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
      if (n < 0) break;
      turn(*call, *caller, now);
    }
    return got;
  }
  // The caller writes what its window takes of data from `sent` on.
  std::size_t caller_writes(const std::string& data, std::size_t sent) {
    std::size_t n = std::min<std::size_t>(65536, data.size() - sent);
    int w = ssh_channel_write(caller->ch, data.data() + sent, static_cast<std::uint32_t>(n));
    EXPECT_GE(w, 0);
    return w > 0 ? static_cast<std::size_t>(w) : 0;
  }
  void expect_nothing_left() {
    caller.reset();
    call.reset();
    EXPECT_EQ(open_fds(), fds_before);
  }
};

TEST_F(SshCallTest, EveryByteCrossesExactlyBothWaysAndNeitherSideHoldsMoreThanItsRoom) {
  open_call();
  ASSERT_EQ(call->stage(), SshCall::Stage::open);
  const std::string data = test_bytes(2 * 1024 * 1024);

  // The caller sends while the host reads nothing: the caller's window
  // fills, and the call holds no more than its room.
  std::size_t sent = 0;
  for (int i = 0; i < 5000 && sent < data.size(); ++i) {
    sent += caller_writes(data, sent);
    turn(*call, *caller, now, 0);
    EXPECT_LE(call->held_for_host(), SshCall::kHostRoom);
  }
  EXPECT_LT(sent, data.size()) << "the window never closed";
  // Then the host reads, and everything arrives in order.
  std::string at_host;
  for (int i = 0; i < 20000 && at_host.size() < data.size(); ++i) {
    std::uint8_t buf[8192];
    while (std::size_t n = call->read(buf, sizeof buf)) at_host.append(reinterpret_cast<char*>(buf), n);
    if (sent < data.size()) sent += caller_writes(data, sent);
    turn(*call, *caller, now, 1);
  }
  EXPECT_TRUE(at_host == data) << at_host.size() << " of " << data.size();

  // The host sends while the caller reads nothing: its writes are refused
  // once the call's room is full, and resume when the caller reads.
  std::size_t taken = 0;
  int refused_turns = 0;
  for (int i = 0; i < 20000 && taken < data.size() && refused_turns < 50; ++i) {
    std::size_t n = call->write(reinterpret_cast<const std::uint8_t*>(data.data()) + taken, data.size() - taken);
    taken += n;
    refused_turns = n == 0 ? refused_turns + 1 : 0;
    EXPECT_LE(call->held_for_caller(), SshCall::kPeerRoom);
    turn(*call, *caller, now, 0);
  }
  EXPECT_LT(taken, data.size()) << "nothing held the host back";
  std::string at_caller;
  for (int i = 0; i < 20000 && at_caller.size() < data.size(); ++i) {
    char buf[65536];
    int n = ssh_channel_read_nonblocking(caller->ch, buf, sizeof buf, 0);
    ASSERT_GE(n, 0);
    at_caller.append(buf, static_cast<std::size_t>(n));
    const auto* rest = reinterpret_cast<const std::uint8_t*>(data.data()) + taken;
    if (taken < data.size()) taken += call->write(rest, data.size() - taken);
    turn(*call, *caller, now, 1);
  }
  EXPECT_TRUE(at_caller == data) << at_caller.size() << " of " << data.size();
}

TEST_F(SshCallTest, TheCallKeepsTheUserTheTerminalAndItsWindowChanges) {
  answer({}, "Bob Smith");
  ASSERT_EQ(step([&] { return caller->connect(); }), SSH_OK);
  ASSERT_EQ(step([&] { return caller->auth_none(); }), SSH_OK);
  ASSERT_EQ(step([&] { return caller->open_channel(); }), SSH_OK);
  ASSERT_EQ(step([&] { return caller->pty("xterm-256color", 100, 37); }), SSH_OK);
  EXPECT_EQ(call->stage(), SshCall::Stage::setting_up);
  ASSERT_EQ(step([&] { return caller->shell(); }), SSH_OK);
  EXPECT_EQ(call->stage(), SshCall::Stage::open);
  EXPECT_EQ(call->user(), "Bob Smith");
  EXPECT_EQ(call->terminal().type, "xterm-256color");
  EXPECT_EQ(call->terminal().cols, 100u);
  EXPECT_EQ(call->terminal().rows, 37u);
  ASSERT_EQ(caller->window_change(132, 43), SSH_OK);
  for (int i = 0; i < 200 && call->terminal().cols != 132; ++i) turn(*call, *caller, now);
  EXPECT_EQ(call->terminal().cols, 132u);
  EXPECT_EQ(call->terminal().rows, 43u);
  EXPECT_EQ(call->terminal().type, "xterm-256color");
}

TEST_F(SshCallTest, EveryAuthenticationMethodIsTakenWithoutJudgingIt) {
  const std::vector<std::pair<const char*, std::function<int(LibsshCaller&)>>> methods = {
      {"none", [](LibsshCaller& c) { return c.auth_none(); }},
      {"password", [](LibsshCaller& c) { return c.auth_password("anything at all"); }},
      {"keyboard-interactive", [](LibsshCaller& c) { return c.auth_kbdint(); }},
  };
  for (const auto& [name, method] : methods) {
    SCOPED_TRACE(name);
    const auto& auth = method;  // a lambda cannot capture a structured binding
    answer({}, "Mary\r\nJones");
    ASSERT_EQ(step([&] { return caller->connect(); }), SSH_OK);
    ASSERT_EQ(step([&] { return auth(*caller); }), SSH_OK);
    ASSERT_EQ(step([&] { return caller->open_channel(); }), SSH_OK);
    ASSERT_EQ(step([&] { return caller->shell(); }), SSH_OK);
    EXPECT_EQ(call->stage(), SshCall::Stage::open);
    // A user name cannot put a line end into the call record.
    EXPECT_EQ(call->user(), "Mary??Jones");
    EXPECT_EQ(call->terminal().type, "");
  }
}

TEST_F(SshCallTest, TheHostsHangUpSendsWhatItWroteThenClosesTheChannel) {
  open_call();
  const std::string goodbye = "Goodbye!\r\n";
  EXPECT_EQ(call->write(reinterpret_cast<const std::uint8_t*>(goodbye.data()), goodbye.size()), goodbye.size());
  call->hang_up(now);
  EXPECT_EQ(call->stage(), SshCall::Stage::closing);
  EXPECT_EQ(caller_reads_to_eof(), goodbye);
  for (int i = 0; i < 200 && !ssh_channel_is_closed(caller->ch); ++i) {
    ssh_channel_poll(caller->ch, 0);
    turn(*call, *caller, now);
  }
  EXPECT_TRUE(ssh_channel_is_closed(caller->ch));
  EXPECT_EQ(ssh_channel_get_exit_status(caller->ch), 0);
  caller->drop();
  for (int i = 0; i < 200 && call->stage() != SshCall::Stage::ended; ++i) turn(*call, *caller, now);
  EXPECT_EQ(call->stage(), SshCall::Stage::ended);
  EXPECT_EQ(call->end_reason(), "hung up");
  EXPECT_EQ(call->fd(), -1);
  expect_nothing_left();
}

TEST_F(SshCallTest, AHangUpEndsAtTheLingerLimitWhenTheCallerNeverCloses) {
  SshCallOptions o;
  o.linger_ms = 5000;
  open_call(o);
  call->hang_up(now);
  now += o.linger_ms - 1;
  turns(20);
  EXPECT_EQ(call->stage(), SshCall::Stage::closing);
  now += 1;
  turns(1);
  EXPECT_EQ(call->stage(), SshCall::Stage::ended);
  expect_nothing_left();
}

TEST_F(SshCallTest, ABusyCallTellsTheCallerAndCloses) {
  SshCallOptions o;
  o.busy_text = "\r\nThe line is busy. Please call again later.\r\n";
  open_call(o);
  EXPECT_EQ(caller_reads_to_eof(), o.busy_text);
  caller->drop();
  for (int i = 0; i < 200 && call->stage() != SshCall::Stage::ended; ++i) turn(*call, *caller, now);
  EXPECT_EQ(call->stage(), SshCall::Stage::ended);
  EXPECT_EQ(call->end_reason(), "busy");
  expect_nothing_left();
}

// Once both ends have closed the channel nothing is left to wait for: the
// call ends then, on the same clock, without its linger.
TEST_F(SshCallTest, TheCallersCloseOfTheChannelEndsTheCall) {
  open_call();
  ssh_channel_close(caller->ch);
  for (int i = 0; i < 200 && call->stage() != SshCall::Stage::ended; ++i) {
    ssh_channel_poll(caller->ch, 0);
    turn(*call, *caller, now);
  }
  EXPECT_EQ(call->stage(), SshCall::Stage::ended);
  EXPECT_EQ(call->end_reason(), "caller hung up");
  caller->drop();
  expect_nothing_left();
}

TEST_F(SshCallTest, OneChannelPerCallerTheRestAreRefused) {
  open_call();
  std::vector<ssh_channel> more;
  for (int i = 0; i < 20; ++i) {
    ssh_channel c = ssh_channel_new(caller->s);
    more.push_back(c);
    EXPECT_EQ(step([&] { return ssh_channel_open_session(c); }), SSH_ERROR) << i;
  }
  EXPECT_EQ(call->stage(), SshCall::Stage::open);
  const std::string hello = "still here";
  ASSERT_EQ(caller_writes(hello, 0), hello.size());
  std::string got;
  for (int i = 0; i < 200 && got.size() < hello.size(); ++i) {
    turn(*call, *caller, now);
    std::uint8_t buf[64];
    got.append(reinterpret_cast<char*>(buf), call->read(buf, sizeof buf));
  }
  EXPECT_EQ(got, hello);
  for (ssh_channel c : more) ssh_channel_free(c);
}

// How far a caller gets before it goes quiet, or drops its line.
enum class Reached { nothing, key_exchange, authenticated, channel, pty };

class SshCallSetupTest : public SshCallTest, public ::testing::WithParamInterface<Reached> {
 protected:
  void reach(Reached r) {
    answer();
    const std::pair<Reached, std::function<int()>> steps[] = {
        {Reached::key_exchange, [&] { return caller->connect(); }},
        {Reached::authenticated, [&] { return caller->auth_none(); }},
        {Reached::channel, [&] { return caller->open_channel(); }},
        {Reached::pty, [&] { return caller->pty("ansi", 80, 25); }},
    };
    for (const auto& [upto, f] : steps) {
      if (r >= upto) {
        ASSERT_EQ(step(f), SSH_OK);
      }
    }
    turns(5);
    ASSERT_EQ(call->stage(), SshCall::Stage::setting_up);
  }
};

TEST_P(SshCallSetupTest, ACallerWhoStopsIsClosedAtTheSetupLimit) {
  SshCallOptions o;
  reach(GetParam());
  now = kStart + o.setup_limit_ms - 1;
  turns(5);
  EXPECT_EQ(call->stage(), SshCall::Stage::setting_up);
  EXPECT_EQ(call->next_wakeup_ms(), kStart + o.setup_limit_ms);
  now += 1;
  turns(1);
  EXPECT_EQ(call->stage(), SshCall::Stage::ended);
  EXPECT_EQ(call->end_reason(), "setup time ran out");
  EXPECT_EQ(call->fd(), -1);
  expect_nothing_left();
}

TEST_P(SshCallSetupTest, ACallerWhoDropsIsGoneAtOnce) {
  reach(GetParam());
  caller->drop();
  for (int i = 0; i < 100 && call->stage() != SshCall::Stage::ended; ++i) turn(*call, *caller, now);
  EXPECT_EQ(call->stage(), SshCall::Stage::ended);
  EXPECT_EQ(call->end_reason().rfind("left during setup", 0), 0u) << call->end_reason();
  expect_nothing_left();
}

INSTANTIATE_TEST_SUITE_P(Steps, SshCallSetupTest,
                         ::testing::Values(Reached::nothing, Reached::key_exchange, Reached::authenticated,
                                           Reached::channel, Reached::pty));

// What a raw socket sends in place of an SSH client.
TEST_F(SshCallTest, GarbageOrAHalfHandshakeIsClosed) {
  std::mt19937 rng(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(rng() & 0xff);
  const std::string banner = "SSH-2.0-OpenSSH_9.2\r\n";
  // A KEXINIT packet's length and the start of its body, and no more.
  const std::string half_kexinit = std::string("\x00\x00\x05\xdc\x0a\x14", 6) + std::string(100, 'k');
  struct Case {
    const char* what;
    std::string bytes;
    bool closed_at_once;  // else it waits, and the setup limit closes it
  } cases[] = {
      {"noise", noise, true},
      {"a line that is no banner", "GET / HTTP/1.0\r\n\r\n", true},
      {"a banner, then noise", banner + noise, true},
      {"a banner alone", banner, false},
      {"a banner and half a key exchange", banner + half_kexinit, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    now = kStart;
    auto [cfd, hfd] = loopback_pair();
    std::string err;
    call = SshCall::answer(test_door(), hfd, {}, now, &err);
    ASSERT_TRUE(call) << err;
    ASSERT_EQ(send(cfd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
    for (int i = 0; i < 20 && call->stage() != SshCall::Stage::ended; ++i) {
      pollfd p{call->fd(), call->poll_events(), 0};
      ::poll(&p, 1, 5);
      call->service(p.revents, now);
    }
    EXPECT_EQ(call->stage() == SshCall::Stage::ended, c.closed_at_once);
    now += SshCallOptions{}.setup_limit_ms;
    call->service(0, now);
    EXPECT_EQ(call->stage(), SshCall::Stage::ended);
    call.reset();
    close(cfd);
    EXPECT_EQ(open_fds(), fds_before);
  }
}

TEST(SshHostKeys, AreMadeOnceWithTheirModeAndLoadedAfterwards) {
  std::string dir = ::testing::TempDir() + "corvalen_keys_" + std::to_string(getpid());
  std::string err;
  std::vector<std::pair<std::string, std::string>> first;
  {
    SshHostKeys keys;
    ASSERT_TRUE(keys.open(dir, &err)) << err;
    ASSERT_EQ(keys.keys().size(), 2u);
    for (const SshHostKey& k : keys.keys()) {
      first.emplace_back(k.type, k.fingerprint);
      // "SHA256:" and the unpadded base64 of 32 bytes, as OpenSSH prints it.
      EXPECT_EQ(k.fingerprint.rfind("SHA256:", 0), 0u);
      EXPECT_EQ(k.fingerprint.size(), 7u + 43u);
    }
    EXPECT_EQ(first[0].first, "ED25519");
    EXPECT_EQ(first[1].first, "RSA");
  }
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char* f : {SshHostKeys::kEd25519File, SshHostKeys::kRsaFile}) {
    ASSERT_EQ(stat((dir + "/" + f).c_str(), &st), 0) << f;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
  }
  {
    SshHostKeys again;
    ASSERT_TRUE(again.open(dir, &err)) << err;
    ASSERT_EQ(again.keys().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(again.keys()[i].fingerprint, first[i].second);
  }
  // A key file that does not load is refused and left as it is.
  std::string rsa = dir + "/" + SshHostKeys::kRsaFile;
  {
    FILE* f = fopen(rsa.c_str(), "w");
    fputs("not a key\n", f);
    fclose(f);
    SshHostKeys broken;
    EXPECT_FALSE(broken.open(dir, &err));
    EXPECT_NE(err.find(SshHostKeys::kRsaFile), std::string::npos) << err;
    std::string left(64, '\0');
    f = fopen(rsa.c_str(), "r");
    left.resize(fread(left.data(), 1, left.size(), f));
    fclose(f);
    EXPECT_EQ(left, "not a key\n");
  }
  for (const char* f : {SshHostKeys::kEd25519File, SshHostKeys::kRsaFile}) unlink((dir + "/" + f).c_str());
  rmdir(dir.c_str());
}

}  // namespace
