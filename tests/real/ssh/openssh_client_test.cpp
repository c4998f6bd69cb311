// The door against OpenSSH's own client: a real program, in real time, on
// a loopback socket, with the door in the pump as the host will have it.
// The pump's clock follows real time; a test that needs the setup limit
// moves it on instead of waiting.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "machine/pump.h"
#include "real/ssh/ssh_call.h"
#include "real/ssh/ssh_test_door.h"
#include "real/vmodem/tcp_socket.h"
#include "sim/virtual_clock.h"

namespace {

std::string test_bytes(std::size_t random_len) {
  std::string s;
  for (int round = 0; round < 4; ++round)
    for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  std::mt19937 rng(23);
  for (std::size_t i = 0; i < random_len; ++i) s.push_back(static_cast<char>(rng() & 0xff));
  return s;
}

std::string file_text(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The door as the host will hold it: a listener, and the one call it
// answered, whose bytes the host here echoes back.
class DoorSource : public PumpSource {
 public:
  SshCallOptions options;
  std::function<void()> on_accept;  // before the call is answered
  std::unique_ptr<SshCall> call;
  bool echo = true;
  std::string at_host;  // all the host read

  DoorSource() {
    std::string err;
    listen_fd_ = tcp_listen("127.0.0.1", 0, &err);
    EXPECT_GE(listen_fd_, 0) << err;
  }
  ~DoorSource() override { tcp_close(listen_fd_); }
  std::uint16_t port() const { return tcp_local_port(listen_fd_); }

  void add_poll_fds(std::vector<pollfd>* fds) override {
    fds->push_back(pollfd{listen_fd_, POLLIN, 0});
    if (call && call->fd() >= 0) fds->push_back(pollfd{call->fd(), call->poll_events(), 0});
  }
  void service(const std::vector<pollfd>& fds, std::int64_t now) override {
    short listen_ev = 0;
    short call_ev = 0;
    for (const pollfd& p : fds) {
      if (p.fd == listen_fd_) listen_ev = p.revents;
      else if (call && p.fd == call->fd()) call_ev = p.revents;
    }
    if (listen_ev & POLLIN) {
      std::string peer;
      int fd = tcp_accept(listen_fd_, &peer);
      if (fd >= 0 && !call) {
        if (on_accept) on_accept();
        std::string err;
        call = SshCall::answer(test_door(), fd, options, now, &err);
        EXPECT_TRUE(call) << err;
      } else if (fd >= 0) {
        tcp_close(fd);
      }
    }
    if (!call) return;
    call->service(call_ev, now);
    std::uint8_t buf[4096];
    while (pending_.size() < 4096) {
      std::size_t n = call->read(buf, sizeof buf);
      if (n == 0) break;
      at_host.append(reinterpret_cast<char*>(buf), n);
      if (echo) pending_.append(reinterpret_cast<char*>(buf), n);
    }
    std::size_t w = call->write(reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size());
    pending_.erase(0, w);
  }
  std::int64_t next_wakeup_ms() override { return call ? call->next_wakeup_ms() : -1; }
  void after_turn() override {
    if (call) call->flush();
  }

 private:
  int listen_fd_ = -1;
  std::string pending_;
};

// OpenSSH's ssh as the caller, on pipes, or on a pty (for its terminal).
class SshClient : public PumpSource {
 public:
  std::string to_send;
  std::string got;
  int status = -1;  // exit status once it ended
  std::string log_path;

  SshClient(const std::string& home, std::uint16_t port, const std::vector<std::string>& options,
            const std::vector<std::string>& env, bool on_pty, winsize size = {}) {
    log_path = home + "/ssh.log";
    std::vector<std::string> args = {"ssh", "-F", "/dev/null", "-v", "-tt", "-e", "none", "-p",
                                     std::to_string(port), "-o", "StrictHostKeyChecking=no", "-o",
                                     "UserKnownHostsFile=/dev/null", "-o", "ConnectTimeout=20",
                                     // Nothing of the account running the test.
                                     "-o", "IdentityFile=none", "-o", "IdentityAgent=none"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("127.0.0.1");
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int slave = -1;
    if (on_pty) {
      EXPECT_EQ(openpty(&in_, &slave, nullptr, nullptr, &size), 0);
      out_ = in_;
    } else {
      EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
      EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
      in_ = in[1];
      out_ = out[0];
    }
    pid_ = fork();
    if (pid_ == 0) {
      int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (on_pty) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
      } else {
        dup2(in[0], 0);
        dup2(out[1], 1);
      }
      dup2(log, 2);
      setenv("HOME", home.c_str(), 1);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("ssh", argv.data());
      _exit(127);
    }
    if (on_pty) {
      close(slave);
    } else {
      close(in[0]);
      close(out[1]);
    }
    fcntl(in_, F_SETFL, fcntl(in_, F_GETFL) | O_NONBLOCK);
    fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
  }
  ~SshClient() override {
    if (status < 0 && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0 && in_ != out_) close(in_);
    if (out_ >= 0) close(out_);
  }
  pid_t pid() const { return pid_; }
  int terminal() const { return in_; }  // the pty's master
  std::string log() const { return file_text(log_path); }

  void add_poll_fds(std::vector<pollfd>* fds) override {
    if (out_ >= 0) fds->push_back(pollfd{out_, POLLIN, 0});
    if (in_ >= 0 && in_ != out_ && !to_send.empty()) fds->push_back(pollfd{in_, POLLOUT, 0});
  }
  void service(const std::vector<pollfd>&, std::int64_t) override {
    if (!to_send.empty() && in_ >= 0) {
      ssize_t n = ::write(in_, to_send.data(), to_send.size());
      if (n > 0) to_send.erase(0, static_cast<std::size_t>(n));
    }
    char buf[65536];
    ssize_t n;
    while (out_ >= 0 && (n = ::read(out_, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    if (status < 0) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
  }
  // An ended ssh is looked at every so often.
  std::int64_t next_wakeup_ms() override { return -1; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

class OpenSshRealTime : public ::testing::Test {
 protected:
  VirtualClock clock;
  Pump pump{clock, 20, [this](std::vector<pollfd>& fds, std::int64_t ms) {
              auto t0 = std::chrono::steady_clock::now();
              ::poll(fds.data(), fds.size(), static_cast<int>(ms < 0 ? 20 : std::min<std::int64_t>(ms, 20)));
              auto spent = std::chrono::steady_clock::now() - t0;
              clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(spent).count());
            }};
  DoorSource door;
  std::unique_ptr<SshClient> ssh;
  std::string home;
  int fds_before = 0;

  void SetUp() override {
    clock.set_monotonic(100000);
    test_door();
    char tmpl[] = "/tmp/corvalen_ssh_home_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home = tmpl;
    pump.add(&door);
    fds_before = open_fds();
  }
  void TearDown() override {
    pump.remove(&door);
    if (ssh) pump.remove(ssh.get());
    ssh.reset();
    std::remove((home + "/ssh.log").c_str());
    rmdir(home.c_str());
  }
  void start(const std::vector<std::string>& options, const std::vector<std::string>& env = {},
             bool on_pty = false, winsize size = {}) {
    ssh = std::make_unique<SshClient>(home, door.port(), options, env, on_pty, size);
    pump.add(ssh.get());
  }
  // Real time, bounded: ten seconds at most.
  bool until(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      pump.idle();
    }
    return done();
  }
  SshCall::Stage stage() const { return door.call ? door.call->stage() : SshCall::Stage::setting_up; }
  bool call_open() const { return door.call && door.call->stage() == SshCall::Stage::open; }
  // The host hangs up; ssh ends and the door has nothing left. The exit
  // status and what ssh logged stay for the test to look at.
  int exit_status = -1;
  std::string ssh_log;
  std::string ssh_got;
  void hang_up_and_end() {
    ASSERT_TRUE(door.call);
    door.call->hang_up(clock.now());
    end_all();
  }
  void end_all() {
    ASSERT_TRUE(until([&] { return ssh->status >= 0 && stage() == SshCall::Stage::ended; }))
        << "ssh " << ssh->status << "\n" << ssh->log();
    exit_status = ssh->status;
    ssh_log = ssh->log();
    ssh_got = ssh->got;
    door.call.reset();
    pump.remove(ssh.get());
    ssh.reset();
    EXPECT_EQ(open_fds(), fds_before);
  }
  std::string fingerprint(const char* type) const {
    for (const SshHostKey& k : test_door().host_keys())
      if (k.type == type) return k.fingerprint;
    return "?";
  }
};

TEST_F(OpenSshRealTime, EveryByteCrossesExactlyBothWays) {
  const std::string data = test_bytes(256 * 1024);
  // A rekeying every 64 KiB on the way: the key exchange again, mid-call.
  start({"-l", "Bob Smith", "-o", "BatchMode=yes", "-o", "RekeyLimit=64K"});
  ASSERT_TRUE(until([&] { return call_open(); })) << ssh->log();
  EXPECT_EQ(door.call->user(), "Bob Smith");
  ssh->to_send = data;
  ASSERT_TRUE(until([&] { return ssh->got.size() >= data.size(); })) << ssh->got.size() << "\n" << ssh->log();
  EXPECT_TRUE(door.at_host == data) << door.at_host.size();
  EXPECT_TRUE(ssh->got == data) << ssh->got.size();
  hang_up_and_end();
  EXPECT_EQ(exit_status, 0);
  // The client saw the key whose fingerprint the host prints.
  EXPECT_NE(ssh_log.find("Server host key: ssh-ed25519 " + fingerprint("ED25519")), std::string::npos) << ssh_log;
  EXPECT_NE(ssh_log.find("SSH2_MSG_KEXINIT sent", ssh_log.find("Entering interactive session")), std::string::npos)
      << "no rekeying in the call";
}

TEST_F(OpenSshRealTime, TheTerminalItsSizeAndItsChangesReachTheCall) {
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 37;
  start({"-l", "guest", "-o", "BatchMode=yes"}, {"TERM=xterm-256color"}, true, size);
  ASSERT_TRUE(until([&] { return call_open(); })) << ssh->log();
  EXPECT_EQ(door.call->terminal().type, "xterm-256color");
  EXPECT_EQ(door.call->terminal().cols, 100u);
  EXPECT_EQ(door.call->terminal().rows, 37u);
  size.ws_col = 132;
  size.ws_row = 43;
  ASSERT_EQ(ioctl(ssh->terminal(), TIOCSWINSZ, &size), 0);
  EXPECT_TRUE(until([&] { return door.call->terminal().cols == 132; }));
  EXPECT_EQ(door.call->terminal().rows, 43u);
  hang_up_and_end();
  EXPECT_EQ(exit_status, 0);
}

TEST_F(OpenSshRealTime, ABusyCallerReadsTheBusyTextAndTheCallCloses) {
  door.options.busy_text = "\r\nThe line is busy. Please call again later.\r\n";
  start({"-o", "BatchMode=yes"});
  end_all();
  EXPECT_EQ(ssh_got, door.options.busy_text);
  EXPECT_EQ(exit_status, 0);
}

TEST_F(OpenSshRealTime, TheOlderAlgorithmsOfTerminalProgramsStillConnect) {
  start({"-o", "BatchMode=yes", "-o", "HostKeyAlgorithms=ssh-rsa", "-o", "KexAlgorithms=diffie-hellman-group14-sha1",
         "-o", "Ciphers=aes128-cbc", "-o", "MACs=hmac-sha1"});
  ASSERT_TRUE(until([&] { return call_open(); })) << ssh->log();
  const std::string data = test_bytes(0);
  ssh->to_send = data;
  ASSERT_TRUE(until([&] { return ssh->got.size() >= data.size(); })) << ssh->log();
  EXPECT_TRUE(ssh->got == data);
  hang_up_and_end();
  EXPECT_EQ(exit_status, 0);
  EXPECT_NE(ssh_log.find("kex: algorithm: diffie-hellman-group14-sha1"), std::string::npos) << ssh_log;
  EXPECT_NE(ssh_log.find("cipher: aes128-cbc MAC: hmac-sha1"), std::string::npos) << ssh_log;
  EXPECT_NE(ssh_log.find("Server host key: ssh-rsa " + fingerprint("RSA")), std::string::npos) << ssh_log;
}

TEST_F(OpenSshRealTime, AClientStoppedInTheHandshakeIsClosedAtTheSetupLimit) {
  door.on_accept = [&] { kill(ssh->pid(), SIGSTOP); };
  start({"-o", "BatchMode=yes"});
  ASSERT_TRUE(until([&] { return door.call != nullptr; }));
  for (int i = 0; i < 10; ++i) pump.idle();
  EXPECT_EQ(stage(), SshCall::Stage::setting_up);
  clock.advance(door.options.setup_limit_ms);
  pump.idle();
  EXPECT_EQ(stage(), SshCall::Stage::ended);
  EXPECT_EQ(door.call->end_reason(), "setup time ran out");
  kill(ssh->pid(), SIGCONT);
  end_all();
  EXPECT_EQ(exit_status, 255);
}

}  // namespace
