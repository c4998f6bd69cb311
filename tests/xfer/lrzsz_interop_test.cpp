// The engine against lrzsz's XModem programs over a pair of pipes, in real
// time. (Not a pty: lrzsz flushes its tty and loses bytes there.) Each case
// costs about a second or two of waiting: our purge, and rx's pause before
// it answers EOT.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "xfer/frames.h"
#include "xfer/memory_streams.h"
#include "xfer/xmodem.h"

extern char** environ;

namespace {

using namespace xfer;
using namespace xfer_test;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// lrzsz's programs are sx/rx on Debian, lsx/lrx elsewhere.
std::optional<std::string> find_program(const std::vector<std::string>& names) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (const auto& name : names) {
    std::size_t start = 0;
    while (start <= dirs.size()) {
      const std::size_t end = std::min(dirs.find(':', start), dirs.size());
      const fs::path p = fs::path(dirs.substr(start, end - start)) / name;
      if (::access(p.c_str(), X_OK) == 0) return p.string();
      start = end + 1;
    }
  }
  return std::nullopt;
}

// lrzsz in a directory of its own, its stdin and stdout on pipes that a
// real-time driver of the engine reads and writes. The start can be held
// back, so that the far end's first prompt does not fall into our purge.
class LrzszPeer {
 public:
  LrzszPeer(std::vector<std::string> argv, fs::path dir, int start_delay_ms)
      : argv_(std::move(argv)), dir_(std::move(dir)),
        start_at_(Clock::now() + std::chrono::milliseconds(start_delay_ms)),
        give_up_at_(Clock::now() + std::chrono::seconds(40)) {
    int to_peer[2], from_peer[2];
    if (::pipe2(to_peer, O_CLOEXEC) != 0 || ::pipe2(from_peer, O_CLOEXEC) != 0) std::abort();
    child_in_ = to_peer[0];
    out_ = to_peer[1];
    in_ = from_peer[0];
    child_out_ = from_peer[1];
    if (start_delay_ms <= 0) start();
  }

  ~LrzszPeer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, child_in_, child_out_})
      if (fd >= 0) ::close(fd);
  }

  // Drives a started transfer against the peer until it is done. The
  // engine's time is milliseconds since the call.
  TransferResult run(XmodemTransfer& t, XmodemOutput& out) {
    const auto start = Clock::now();
    auto now = [&] {
      return static_cast<std::int64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    };
    for (;;) {
      pending_.insert(pending_.end(), out.to_line.begin(), out.to_line.end());
      out.clear();
      if (t.done) {
        flush();
        return t.result;
      }
      if (expired()) {
        xmodem_carrier_lost(t, out);
        continue;
      }
      // A peer that is gone takes nothing: the engine's wait runs out.
      flush();
      if (t.phase == XmodemPhase::kDrain) {
        xmodem_sent(t, now(), out);  // the pipe has it all
        continue;
      }
      if (pos_ < len_) {
        const std::size_t n = std::min(len_ - pos_, xmodem_wanted(t));
        pos_ += xmodem_bytes(t, buf_.data() + pos_, n, now(), out);
        continue;
      }
      if (now() >= t.deadline) {
        xmodem_tick(t, now(), out);
        continue;
      }
      maybe_start();
      const std::int64_t left = t.deadline - now() + 1;
      // Short polls until the peer has been started.
      pollfd p{in_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, pid_ == 0 ? 10 : 1000))) <= 0) continue;
      const ssize_t n = ::read(in_, buf_.data(), buf_.size());
      if (n <= 0) {
        // The peer is gone: nothing more will come; let the wait run out.
        ::usleep(1000);
        continue;
      }
      len_ = static_cast<std::size_t>(n);
      pos_ = 0;
    }
  }

  // What the peer wrote on its stderr.
  std::string messages() const {
    std::ifstream f(dir_ / (argv_.back() + ".err"));
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

  // The peer's exit status once it ends by itself (-1 when it had to be
  // killed after the time allowed).
  int wait_exit() {
    flush();
    ::close(out_);
    out_ = -1;
    maybe_start(true);
    if (pid_ <= 0) return -1;  // it could not be started
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > give_up_at_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
      }
      drain();
      ::usleep(10000);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  bool expired() const { return Clock::now() > give_up_at_; }

  void start() {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, child_in_, 0);
    posix_spawn_file_actions_adddup2(&fa, child_out_, 1);
    const std::string err = (dir_ / (argv_.back() + ".err")).string();
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, dir_.c_str());
    std::vector<char*> args;
    for (auto& a : argv_) args.push_back(a.data());
    args.push_back(nullptr);
    if (::posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(child_in_);
    ::close(child_out_);
    child_in_ = child_out_ = -1;
  }

  void maybe_start(bool now = false) {
    if (pid_ == 0 && (now || Clock::now() >= start_at_)) start();
  }

  bool flush() {
    maybe_start();
    std::size_t done = 0;
    while (done < pending_.size() && out_ >= 0) {
      const ssize_t n = ::write(out_, pending_.data() + done, pending_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    const bool ok = done == pending_.size();
    pending_.clear();
    return ok;
  }

  // Reads what is there without waiting; keeps the peer from blocking on a
  // full pipe while we wait for it to end.
  void drain() {
    std::uint8_t buf[4096];
    while (::read(in_, buf, sizeof buf) > 0) {
    }
  }

  std::vector<std::string> argv_;
  fs::path dir_;
  Clock::time_point start_at_;
  Clock::time_point give_up_at_;
  pid_t pid_ = 0;
  int in_ = -1, out_ = -1, child_in_ = -1, child_out_ = -1;
  std::vector<std::uint8_t> pending_;
  std::array<std::uint8_t, 4096> buf_{};
  std::size_t len_ = 0;
  std::size_t pos_ = 0;
};

class LrzszInteropRealTime : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    sx_ = find_program({"sx", "lsx"});
    rx_ = find_program({"rx", "lrx"});
    if (!sx_ || !rx_) GTEST_SKIP() << "lrzsz's sx and rx are not installed";
    char tmpl[] = "/tmp/corvalen-xmodem-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  static Bytes file_of(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    // Runs of the awkward bytes.
    const std::uint8_t runs[] = {0xFF, 0x0D, 0x00, 0x1A};
    for (std::size_t i = 0; i + 40 < n; i += 97) std::fill_n(b.begin() + static_cast<long>(i), 20, runs[i % 4]);
    return b;
  }

  std::optional<std::string> sx_, rx_;
  fs::path dir_;
};

struct HostSends {
  const char* name;
  std::vector<std::string> rx_options;
  std::int16_t block;
  std::size_t size;
};

TEST_F(LrzszInteropRealTime, HostSendsToRx) {
  const HostSends cases[] = {
      {"rx (checksum), 128-byte blocks", {"-X"}, 128, 1025},
      {"rx -c (CRC), 128-byte blocks, whole blocks", {"-X", "-c"}, 128, 1024},
      {"rx -c (CRC), 1K blocks", {"-X", "-c"}, 1024, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = file_of(c.size, static_cast<std::uint32_t>(c.size));
    const std::string name = "F" + std::to_string(&c - cases);
    std::vector<std::string> argv{*rx_, "-q"};
    argv.insert(argv.end(), c.rx_options.begin(), c.rx_options.end());
    argv.push_back(name);
    LrzszPeer peer(argv, dir_, 1100);  // rx prompts at once; start it after our purge
    MemoryInput in(file);
    XmodemTransfer t;
    XmodemOutput out;
    xmodem_send(t, c.block, in, 0, out);
    const TransferResult r = peer.run(t, out);
    EXPECT_EQ(r, TransferResult::kSuccessful) << transfer_message(r);
    EXPECT_EQ(peer.wait_exit(), 0) << peer.messages();
    std::ifstream f(dir_ / name, std::ios::binary);
    const Bytes got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // rx keeps the padding: the file, padded to whole blocks and no more.
    EXPECT_TRUE(got == padded(file, static_cast<std::size_t>(c.block)))
        << got.size() << " bytes received";
  }
}

struct HostReceives {
  const char* name;
  std::vector<std::string> sx_options;
  std::size_t size;
};

TEST_F(LrzszInteropRealTime, HostReceivesFromSx) {
  const HostReceives cases[] = {
      {"sx, 128-byte blocks", {"-X"}, 1000},
      {"sx, whole blocks", {"-X"}, 1024},
      {"sx -k, 1K blocks with a 128-byte tail", {"-X", "-k"}, 2500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes sent = file_of(c.size, static_cast<std::uint32_t>(c.size + 1));
    const std::string name = "S" + std::to_string(&c - cases);
    {
      std::ofstream f(dir_ / name, std::ios::binary);
      f.write(reinterpret_cast<const char*>(sent.data()), static_cast<std::streamsize>(sent.size()));
    }
    std::vector<std::string> argv{*sx_, "-q"};
    argv.insert(argv.end(), c.sx_options.begin(), c.sx_options.end());
    argv.push_back(name);
    LrzszPeer peer(argv, dir_, 0);
    MemoryOutput file;
    XmodemTransfer t;
    XmodemOutput out;
    xmodem_receive(t, file, 0, out);
    const TransferResult r = peer.run(t, out);
    EXPECT_EQ(r, TransferResult::kSuccessful) << transfer_message(r);
    EXPECT_EQ(peer.wait_exit(), 0) << peer.messages();
    // sx sends its tail in 128-byte blocks, padded with 0x1A.
    EXPECT_TRUE(file.bytes == padded(sent, 128)) << file.bytes.size() << " bytes received";
  }
}

}  // namespace
