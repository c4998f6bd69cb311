// The least a relay between a TCP caller and a program on ptys can do, for
// the transfer benchmarks: the host's program relay measured beside it
// shows what the host costs over the terminals themselves. Accepts one
// connection, runs the program as the host runs a transfer program (a raw
// pty as its controlling terminal and standard input, a second raw pty as
// its standard output), and moves bytes with one poll() and one read or
// write a descriptor, 16 KB a direction, until the program has ended and
// all it wrote has gone out. Its exit status is the program's.
//
// Usage: pty_relay [--cpu FILE] PORT PROGRAM [ARGUMENT...]
//   listens on 127.0.0.1:PORT; --cpu writes the CPU seconds the program
//   used (user and system) to FILE when it has ended

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kRoom = 16 * 1024;

// Bytes read from one descriptor, waiting to be written to another.
struct Hop {
  Hop(int from_fd, int to_fd) : from(from_fd), to(to_fd) {}
  int from;
  int to;
  std::uint8_t buf[kRoom] = {};
  std::size_t head = 0;
  std::size_t tail = 0;
  bool closed = false;  // nothing more will come from `from`

  bool empty() const { return head == tail; }
  void fill() {
    if (!empty() || closed) return;
    head = tail = 0;
    const ssize_t n = ::read(from, buf, kRoom);
    if (n > 0) tail = static_cast<std::size_t>(n);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) closed = true;
  }
  void drain() {
    if (empty()) return;
    const ssize_t n = ::write(to, buf + head, tail - head);
    if (n > 0) head += static_cast<std::size_t>(n);
    if (n < 0 && errno != EAGAIN && errno != EINTR) head = tail;  // its reader is gone
  }
};

int raw_pty(int* slave) {
  int master = -1;
  if (::openpty(&master, slave, nullptr, nullptr, nullptr) != 0) {
    std::perror("openpty");
    std::exit(2);
  }
  termios t{};
  ::tcgetattr(*slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(*slave, TCSANOW, &t);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  return master;
}

int accept_one(int port) {
  const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l, 1) != 0) {
    std::perror("listen");
    std::exit(2);
  }
  const int s = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  ::close(l);
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const char* cpu_file = nullptr;
  if (argc > 2 && std::strcmp(argv[1], "--cpu") == 0) {
    cpu_file = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: pty_relay [--cpu FILE] PORT PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const int sock = accept_one(std::atoi(argv[1]));
  int in_slave = -1;
  int out_slave = -1;
  const int in_master = raw_pty(&in_slave);
  const int out_master = raw_pty(&out_slave);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::ioctl(in_slave, TIOCSCTTY, 0);
    ::dup2(in_slave, 0);
    ::dup2(out_slave, 1);
    ::close(in_slave);
    ::close(out_slave);
    ::close(sock);
    ::execvp(argv[2], argv + 2);
    _exit(127);
  }
  ::close(in_slave);
  ::close(out_slave);

  // lrzsz writes to its standard output only; what a program wrote to its
  // controlling terminal itself would stay there.
  static Hop to_program(sock, in_master);
  static Hop to_caller(out_master, sock);
  int status = 0;
  rusage used{};
  bool ended = false;
  // The program's end is not the end of its output: what is still in its
  // terminal is read until EIO says no one holds the terminal any more.
  while (!(ended && to_caller.empty() && to_caller.closed)) {
    pollfd fds[3] = {
        {sock, static_cast<short>((to_program.empty() && !to_program.closed ? POLLIN : 0) |
                                  (to_caller.empty() ? 0 : POLLOUT)), 0},
        {out_master, static_cast<short>(to_caller.empty() && !to_caller.closed ? POLLIN : 0), 0},
        {in_master, static_cast<short>(to_program.empty() ? 0 : POLLOUT), 0},
    };
    ::poll(fds, 3, 100);
    constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
    if (fds[0].revents & kReadable) to_program.fill();
    to_program.drain();
    if (fds[1].revents & kReadable) to_caller.fill();
    to_caller.drain();
    if (!ended && ::wait4(pid, &status, WNOHANG, &used) == pid) ended = true;
  }
  if (cpu_file != nullptr) {
    if (FILE* f = std::fopen(cpu_file, "w")) {
      auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
      std::fprintf(f, "%.6f\n", seconds(used.ru_utime) + seconds(used.ru_stime));
      std::fclose(f);
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
