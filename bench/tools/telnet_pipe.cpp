// The caller's telnet layer for the transfer benchmarks: runs a program
// (lrzsz) on a socket pair and relays between it and standard input and
// output, a telnet connection to the host on which BINARY is agreed both
// ways already. Towards the host every 0xFF is doubled; from the host a
// doubled 0xFF is one and any other command or subnegotiation is dropped.
// Ends with the program's exit status once the program has ended and all
// it wrote has gone out.
//
// Usage: telnet_pipe PROGRAM [ARGUMENT...]

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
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
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t b = p[i];
      switch (state) {
        case State::data:
          if (b == kIac) state = State::iac;
          else out.push_back(b);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: telnet_pipe PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 2;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pair[1], 0);
    ::dup2(pair[1], 1);
    ::execvp(argv[1], argv + 1);
    _exit(127);
  }
  ::close(pair[1]);
  ::signal(SIGPIPE, SIG_IGN);
  const int line = 0, program = pair[0];
  Decoder decoder;
  std::vector<std::uint8_t> buf(64 * 1024), out;
  bool line_open = true;
  for (;;) {
    pollfd fds[2] = {{program, POLLIN, 0}, {line, static_cast<short>(line_open ? POLLIN : 0), 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[0].revents) {
      ssize_t n = ::read(program, buf.data(), buf.size());
      if (n <= 0) break;  // the program ended
      out.clear();
      for (ssize_t i = 0; i < n; ++i) {
        out.push_back(buf[i]);
        if (buf[i] == kIac) out.push_back(kIac);
      }
      if (!write_all(1, out.data(), out.size())) break;
    }
    if (fds[1].revents) {
      ssize_t n = ::read(line, buf.data(), buf.size());
      if (n <= 0) {
        line_open = false;
        ::shutdown(program, SHUT_WR);
        continue;
      }
      out.clear();
      decoder.feed(buf.data(), static_cast<std::size_t>(n), out);
      if (!write_all(program, out.data(), out.size())) line_open = false;
    }
  }
  ::close(program);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
