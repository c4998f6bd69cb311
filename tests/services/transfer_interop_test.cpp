// Downloads and uploads against lrzsz through the real virtual modem, in
// process, on a loopback socket, in real time: raw TCP and telnet. The
// caller is a thread of ours that dials, answers the host's prompts and then
// runs an lrzsz program with its line (through a telnet layer of ours when
// the line is telnet). Each case costs a few seconds of the protocols' own
// waits, so there are only a handful; the end-to-end tests hold the rest.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/modem.h"
#include "comm/serial_port.h"
#include "config/config_read.h"
#include "core/startup_line.h"
#include "core/tables.h"
#include "dos/dosfs.h"
#include "machine/console.h"
#include "machine/keyboard.h"
#include "pc/text_console.h"
#include "pc/video_memory.h"
#include "real/vmodem/telnet_engine.h"
#include "real/vmodem/virtual_modem.h"
#include "services/transfers.h"
#include "sim/recording_console.h"
#include "state/host_state.h"
#include "wiring/host_machine.h"

extern char** environ;

namespace {

using testing::HasSubstr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

bool have(const char* program) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    if (::access((std::string(dir) + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

Bytes awkward(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  // Runs of what telnet and terminals like to change: IAC, CR LF, CR NUL.
  const Bytes runs[] = {{0xFF}, {0xFF, 0xFF, 0xFA}, {0x0D, 0x0A}, {0x0D, 0x00}, {0x1A}};
  for (std::size_t i = 0; i + 64 < n; i += 211) {
    const Bytes& r = runs[(i / 211) % std::size(runs)];
    for (std::size_t k = 0; k < 24; ++k) b[i + k] = r[k % r.size()];
  }
  return b;
}

Bytes padded(Bytes b, std::size_t block) {
  if (b.empty() || b.size() % block != 0) b.resize((b.size() / block + 1) * block, 0x1A);
  return b;
}

Bytes read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The caller: dials, waits for the host's menu and answers it, waits for
// the start text, then relays the line to an lrzsz program until it ends.
class Caller {
 public:
  struct Script {
    std::string answer;        // typed at "Enter a number : "
    std::string start_after;   // the program starts once this was seen
    int start_delay_ms = 0;    // and this much later
    std::vector<std::string> argv;
    fs::path dir;
  };

  Caller(std::uint16_t port, bool telnet, Script script)
      : port_(port), script_(std::move(script)), telnet_(telnet ? new TelnetEngine(TelnetRole::calling) : nullptr) {
    thread_ = std::thread([this] { run(); });
  }
  ~Caller() {
    stop_ = true;
    thread_.join();
  }
  void stop() { stop_ = true; }
  int exit_status() const { return exit_status_; }
  std::string seen() const { return seen_; }

 private:
  void run() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    if (telnet_) telnet_->start(to_line_);

    const auto give_up = Clock::now() + std::chrono::seconds(60);
    bool answered = false;
    Clock::time_point start_at{};
    while (!stop_ && Clock::now() < give_up) {
      pump(50);
      if (!answered && seen_.find("Enter a number : ") != std::string::npos) {
        type(script_.answer);
        answered = true;
        seen_.clear();
      }
      if (answered && start_at == Clock::time_point{} && seen_.find(script_.start_after) != std::string::npos) {
        start_at = Clock::now() + std::chrono::milliseconds(script_.start_delay_ms);
      }
      if (start_at != Clock::time_point{} && Clock::now() >= start_at) {
        relay();
        break;
      }
    }
    while (!stop_ && Clock::now() < give_up) pump(50);
    ::close(fd_);
  }

  // The line's bytes as the caller's terminal gets them.
  void from_line(const std::uint8_t* p, std::size_t n, std::string& data) {
    if (telnet_) {
      telnet_->receive(p, n, data, to_line_);
    } else {
      data.append(reinterpret_cast<const char*>(p), n);
    }
  }
  void to_line(const std::string& data) {
    if (telnet_) {
      telnet_->send(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), to_line_);
    } else {
      to_line_ += data;
    }
  }
  void type(const std::string& text) { to_line(text); }

  void flush_line() {
    while (!to_line_.empty()) {
      ssize_t n = ::send(fd_, to_line_.data(), to_line_.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      to_line_.erase(0, static_cast<std::size_t>(n));
    }
  }

  // One look at the line: what came is kept in seen_.
  void pump(int ms) {
    flush_line();
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return;
    std::uint8_t buf[8192];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) from_line(buf, static_cast<std::size_t>(n), seen_);
    flush_line();
  }

  void relay() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addchdir_np(&fa, script_.dir.c_str());
    std::vector<char*> argv;
    for (auto& s : script_.argv) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) return;
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);

    std::string to_program;
    bool program_out_open = true;
    const auto give_up = Clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool exited = false;
    while (Clock::now() < give_up && (!exited || program_out_open)) {
      flush_line();
      pollfd p[3] = {{fd_, POLLIN, 0}, {out[0], POLLIN, 0}, {in[1], static_cast<short>(to_program.empty() ? 0 : POLLOUT), 0}};
      ::poll(p, program_out_open ? 3 : 1, 20);
      std::uint8_t buf[8192];
      ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) from_line(buf, static_cast<std::size_t>(n), to_program);
      if (program_out_open) {
        n = ::read(out[0], buf, sizeof buf);
        if (n > 0) to_line(std::string(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n)));
        if (n == 0) program_out_open = false;
      }
      if (!to_program.empty() && !exited) {
        n = ::write(in[1], to_program.data(), to_program.size());
        if (n > 0) to_program.erase(0, static_cast<std::size_t>(n));
      }
      if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) exited = true;
    }
    if (!exited) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    flush_line();
    ::close(in[1]);
    ::close(out[0]);
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::uint16_t port_;
  Script script_;
  std::unique_ptr<TelnetEngine> telnet_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int fd_ = -1;
  std::string seen_;
  std::string to_line_;
  std::atomic<int> exit_status_{-2};
};

// A host on a temporary directory, its COM1 the virtual modem.
class InteropHost {
 public:
  // utf8: the line's callers are UTF-8 terminals, the host's text is
  // translated for them.
  explicit InteropHost(bool telnet, bool utf8 = false) : root_(make_root()), fs_(root_.string()), machine_(hs_, fs_, screen_, keys_) {
    hs_.machine = &machine_.machine();
    for (const char* bat : {"ZMSEND.BAT", "ZMRECV.BAT"}) {
      fs::copy_file(fs::path(CORVALEN_SOURCE_DIR) / "examples/demo" / bat, root_ / bat);
    }
    std::ofstream(root_ / "CORVALEN.CFG") << "PORT:1\nBAUD:38400\nRINGBACK:N\nINIT:ATE0V1\nLOG:N\nSTART:C:\\\n"
                                              "EXTERNAL:ZModem,ZMSEND,ZMRECV\nUSER:JOHN SMITH SECRET 5\n";
    tables_prepare(hs_, 1);
    EXPECT_TRUE(hs_.boot_dir.assign(fs_.current_dir()));
    if (config_read(hs_, 1) != 0) throw std::runtime_error(hs_.abort_message.str());
    VirtualModemOptions o;
    o.telnet = telnet;
    o.listen_port = 0;
    o.call_record_path = (root_ / "calls.txt").string();
    o.charset.utf8 = utf8;
    std::string err;
    modem_ = VirtualModem::open(o, machine_.clock(), &err);
    if (!modem_) throw std::runtime_error(err);
    machine_.set_line(modem_.get());
    bool error = false;
    if (startup_open_line(hs_, &error) != LineStartup::kReady) throw std::runtime_error(hs_.abort_message.str());
  }
  ~InteropHost() {
    shutdown_close_line(hs_);
    machine_.set_line(nullptr);
    modem_.reset();
    fs::remove_all(root_);
  }

  std::uint16_t port() const { return modem_->listen_port(); }
  fs::path root() const { return root_; }
  HostState& hs() { return hs_; }
  const std::string& console() const { return console_.text(); }

  // RING, ATA, CONNECT: the caller is online.
  bool answer() {
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    do {
      modem_read_response(hs_, 1000);
      if (Clock::now() > give_up) return false;
    } while (hs_.response.view().find("RING") == std::string_view::npos);
    modem_send(hs_, "ATA\r", 1000);
    do {
      modem_read_response(hs_, 1000);
      if (Clock::now() > give_up) return false;
    } while (hs_.response.view().find("CONNECT") == std::string_view::npos);
    modem_connect(hs_);
    hs_.session.local_mode = 0;
    hs_.session.current_user = 0;
    hs_.session.expert_mode = 1;
    return true;
  }

  void command(const std::string& line, void (*handler)(HostState&)) {
    ASSERT_TRUE(hs_.response.assign(line));
    handler(hs_);
  }

 private:
  static fs::path make_root() {
    char tmpl[] = "/tmp/corvalen-interop-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
    return tmpl;
  }
  fs::path root_;
  HostState hs_;
  dos::Fs fs_;
  RecordingConsole console_;
  VideoMemory video_;
  TextConsole screen_{video_, &console_};
  NullKeyboard keys_;
  HostMachine machine_;
  std::unique_ptr<VirtualModem> modem_;
};

struct Case {
  const char* what;
  bool telnet;
  bool download;
  const char* answer;
  std::vector<std::string> program;  // the caller's lrzsz, its file name last
  std::size_t size;
  std::size_t block;  // padding the received file carries; 0 for none
  bool utf8 = false;  // a UTF-8 caller: the line translates the host's text
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class TransferInteropRealTime : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    for (const char* p : {"sx", "rx", "sz", "rz"}) {
      if (!have(p)) GTEST_SKIP() << "lrzsz is not installed";
    }
    char tmpl[] = "/tmp/corvalen-caller-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    caller_dir_ = tmpl;
  }
  void TearDown() override {
    if (!caller_dir_.empty()) fs::remove_all(caller_dir_);
  }
  fs::path caller_dir_;
};

class TransferInteropSzRealTime : public TransferInteropRealTime {};

TEST_P(TransferInteropRealTime, TheFileArrivesWhole) {
  const Case& c = GetParam();
  InteropHost host(c.telnet, c.utf8);
  const Bytes file = awkward(c.size, static_cast<std::uint32_t>(c.size));
  const bool external = std::string(c.answer) == "3";
  if (c.download) {
    write_bytes(host.root() / "FILE.BIN", file);
  } else {
    write_bytes(caller_dir_ / "FILE.BIN", file);
  }
  Caller::Script script;
  script.answer = std::string(c.answer) + "\r";
  // A terminal starts its ZModem side on the host's first ZModem header
  // (ZRQINIT from sz, ZRINIT from rz), as auto-starting terminals do; one
  // started earlier races the program's own start on its pty, where lrzsz
  // flushes what came before it was ready.
  script.start_after = external ? (c.download ? std::string("**\x18" "B00") : std::string("**\x18" "B01"))
                                : (c.download ? "Begin your Download" : "Begin your Upload");
  // The host's first second is its purge: a receiver's first prompt there
  // would be lost (rx -c repeats it only after 14 s).
  script.start_delay_ms = !external && c.download ? 1300 : 0;
  script.argv = c.program;
  script.dir = caller_dir_;

  Caller caller(host.port(), c.telnet, script);
  ASSERT_TRUE(host.answer()) << host.console();
  host.command(c.download ? "D FILE.BIN" : "U FILE.BIN", c.download ? download_file : upload_file);
  caller.stop();
  EXPECT_THAT(host.console(), HasSubstr(external ? "Start your" : "Transmission Successful"));

  const Bytes got = read_bytes(c.download ? caller_dir_ / "FILE.BIN" : host.root() / "FILE.BIN");
  const Bytes want = c.block ? padded(file, c.block) : file;
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

// The sender names the files: two, one of them an operator-only name the
// caller may not upload, both in lower case. Only the typed one lands.
TEST_F(TransferInteropSzRealTime, OnlyTheTypedFileLandsWhateverTheSenderNames) {
  InteropHost host(true);
  const Bytes file = awkward(20000, 7);
  write_bytes(caller_dir_ / "file.bin", file);
  write_bytes(caller_dir_ / "cvremote.bat", Bytes{'e', 'c', 'h', 'o', '\n'});
  Caller::Script script;
  script.answer = "3\r";
  script.start_after = std::string("**\x18" "B01");
  script.argv = {"sz", "-q", "-b", "file.bin", "cvremote.bat"};
  script.dir = caller_dir_;

  Caller caller(host.port(), true, script);
  ASSERT_TRUE(host.answer()) << host.console();
  host.command("U FILE.BIN", upload_file);
  caller.stop();

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(host.root())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CORVALEN.CFG", "FILE.BIN", "ZMRECV.BAT", "ZMSEND.BAT", "calls.txt"}));
  EXPECT_TRUE(read_bytes(host.root() / "FILE.BIN") == file);
}

INSTANTIATE_TEST_SUITE_P(
    Lrzsz, TransferInteropRealTime,
    testing::Values(
        Case{"raw, host sends with CRC to rx -c", false, true, "1", {"rx", "-q", "-X", "-c", "FILE.BIN"}, 1025, 128},
        Case{"raw, host receives from sx -k", false, false, "2", {"sx", "-q", "-X", "-k", "FILE.BIN"}, 200000, 128},
        Case{"telnet, host sends 1K to rx -c", true, true, "2", {"rx", "-q", "-X", "-c", "FILE.BIN"}, 5000, 1024},
        Case{"telnet, host sends with checksums to rx", true, true, "1", {"rx", "-q", "-X", "FILE.BIN"}, 1024, 128},
        Case{"telnet, host receives from sx", true, false, "1", {"sx", "-q", "-X", "FILE.BIN"}, 1023, 128},
        Case{"telnet, ZModem to the caller's rz", true, true, "3", {"rz", "-q", "-b"}, 300000, 0},
        Case{"telnet, ZModem from the caller's sz", true, false, "3", {"sz", "-q", "-b", "FILE.BIN"}, 300000, 0},
        Case{"UTF-8 telnet, host sends 1K to rx -c", true, true, "2", {"rx", "-q", "-X", "-c", "FILE.BIN"}, 5000, 1024,
             true},
        Case{"UTF-8 telnet, host receives from sx", true, false, "1", {"sx", "-q", "-X", "FILE.BIN"}, 3000, 128, true},
        Case{"UTF-8 raw, ZModem to the caller's rz", false, true, "3", {"rz", "-q", "-b"}, 100000, 0, true}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

}  // namespace
