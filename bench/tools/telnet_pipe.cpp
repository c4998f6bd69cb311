// The caller's telnet layer for the transfer benchmarks: runs a program
// (lrzsz) on a socket pair and relays between it and standard input and
// output, a telnet connection to the host on which BINARY is agreed both
// ways already. Towards the host every 0xFF is doubled; from the host a
// doubled 0xFF is one and any other command or subnegotiation is dropped.
// Ends with the program's exit status once the program has ended and all
// it wrote has gone out.
//
// The relay and its program share one CPU (the one the relay starts on):
// a block of a stop-and-wait protocol then crosses between CPUs as often
// as it does between two programs on one socket, and the relay costs its
// own work and two switches on that CPU, not two more cross-CPU wake-ups.
//
// Usage: telnet_pipe [--plain] [--spread] PROGRAM [ARGUMENT...]
//   --plain   relays the bytes as they are (no telnet), for a peer that
//             should pay the same hop without a telnet line
//   --spread  leaves the relay and its program where the scheduler puts them

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;

bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// What the host sent, without the telnet commands.
struct Decoder {
  enum class State { data, iac, option, sb, sb_iac } state = State::data;
  void feed(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& out) {
    std::size_t i = 0;
    while (i < n) {
      if (state == State::data) {
        // Plain data up to the next IAC in one piece.
        const void* iac = std::memchr(p + i, kIac, n - i);
        const std::size_t end = iac ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(iac) - p) : n;
        out.insert(out.end(), p + i, p + end);
        if (end == n) return;
        state = State::iac;
        i = end + 1;
        continue;
      }
      const std::uint8_t b = p[i++];
      switch (state) {
        case State::data:
          break;
        case State::iac:
          if (b == kIac) {
            out.push_back(b);
            state = State::data;
          } else if (b == kSb) {
            state = State::sb;
          } else {
            state = b >= kWill && b <= kDont ? State::option : State::data;
          }
          break;
        case State::option:
          state = State::data;
          break;
        case State::sb:
          if (b == kIac) state = State::sb_iac;
          break;
        case State::sb_iac:
          state = b == kSe ? State::data : State::sb;
          break;
      }
    }
  }
};

// What the program sent, 0xFF doubled.
void encode(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>& out) {
  std::size_t i = 0;
  while (i < n) {
    const void* iac = std::memchr(p + i, kIac, n - i);
    const std::size_t end = iac ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(iac) - p) + 1 : n;
    out.insert(out.end(), p + i, p + end);
    if (iac) out.push_back(kIac);
    i = end;
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool plain = false, spread = false;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    if (std::strcmp(argv[first], "--plain") == 0) plain = true;
    else if (std::strcmp(argv[first], "--spread") == 0) spread = true;
    else break;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: telnet_pipe [--plain] [--spread] PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  if (!spread) {
    // The program inherits the mask.
    const int cpu = ::sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    if (cpu >= 0) CPU_SET(cpu, &one);
    if (cpu < 0 || ::sched_setaffinity(0, sizeof one, &one) != 0) {
      std::perror("telnet_pipe: pinning to one CPU");
      return 2;
    }
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 2;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pair[1], 0);
    ::dup2(pair[1], 1);
    ::execvp(argv[first], argv + first);
    _exit(127);
  }
  ::close(pair[1]);
  ::signal(SIGPIPE, SIG_IGN);
  const int line = 0, program = pair[0];
  Decoder decoder;
  std::vector<std::uint8_t> buf(64 * 1024), out;
  out.reserve(2 * buf.size());
  bool line_open = true;
  for (;;) {
    pollfd fds[2] = {{program, POLLIN, 0}, {line, static_cast<short>(line_open ? POLLIN : 0), 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[0].revents) {
      ssize_t n = ::read(program, buf.data(), buf.size());
      if (n <= 0) break;  // the program ended
      const std::uint8_t* from = buf.data();
      std::size_t size = static_cast<std::size_t>(n);
      if (!plain) {
        out.clear();
        encode(buf.data(), size, out);
        from = out.data();
        size = out.size();
      }
      if (!write_all(1, from, size)) break;
    }
    if (fds[1].revents) {
      ssize_t n = ::read(line, buf.data(), buf.size());
      if (n <= 0) {
        line_open = false;
        ::shutdown(program, SHUT_WR);
        continue;
      }
      const std::uint8_t* from = buf.data();
      std::size_t size = static_cast<std::size_t>(n);
      if (!plain) {
        out.clear();
        decoder.feed(buf.data(), size, out);
        from = out.data();
        size = out.size();
      }
      if (!write_all(program, from, size)) line_open = false;
    }
  }
  ::close(program);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
