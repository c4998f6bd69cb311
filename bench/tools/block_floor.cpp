// The least an XModem-like exchange costs on this machine: one process
// sends a block over loopback TCP and waits for a one-byte answer, the
// other reads the whole block and answers, both with plain blocking calls
// and nothing else (no file, no CRC, no status). What each side's CPU and
// the rate come to is the floor under any sender and receiver that pay a
// wake-up a block, as lrzsz and the host do.
//
// Usage: block_floor BLOCK_BYTES MIB
// Prints one line: "rate MB/s, sender CPU ms/MiB, receiver CPU ms/MiB".

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double cpu_seconds(const rusage& ru) {
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void no_delay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Reads the block whole and answers each one; ends when the sender closes.
[[noreturn]] void receiver(const sockaddr_in& at, std::size_t block) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) _exit(1);
  no_delay(fd);
  std::vector<char> buf(block);
  for (;;) {
    std::size_t got = 0;
    while (got < block) {
      const ssize_t n = recv(fd, buf.data() + got, block - got, 0);
      if (n <= 0) _exit(0);
      got += static_cast<std::size_t>(n);
    }
    if (send(fd, "\6", 1, MSG_NOSIGNAL) != 1) _exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: block_floor BLOCK_BYTES MIB\n");
    return 2;
  }
  const std::size_t block = std::strtoul(argv[1], nullptr, 10);
  const double mib = std::strtod(argv[2], nullptr);
  const std::size_t data = block > 5 ? block - 5 : block;  // header and trailer left out
  const auto blocks = static_cast<long>(mib * 1024 * 1024 / static_cast<double>(data));

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len) != 0 || listen(listener, 1) != 0) {
    std::perror("listen");
    return 1;
  }
  const pid_t child = fork();
  if (child == 0) receiver(at, block);
  const int fd = accept(listener, nullptr, nullptr);
  no_delay(fd);
  std::vector<char> out(block, 0x5A);
  char answer = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < blocks; ++i) {
    if (send(fd, out.data(), block, MSG_NOSIGNAL) != static_cast<ssize_t>(block) || recv(fd, &answer, 1, 0) != 1) {
      std::perror("exchange");
      return 1;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(fd);
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  int status = 0;
  rusage other{};
  wait4(child, &status, 0, &other);
  std::printf("%.2f MB/s, sender %.1f ms/MiB, receiver %.1f ms/MiB\n",
              static_cast<double>(blocks) * static_cast<double>(data) / seconds / 1e6, 1000 * cpu_seconds(self) / mib,
              1000 * cpu_seconds(other) / mib);
  return 0;
}
