#pragma once
// The few socket operations the virtual modem needs. Every socket is
// non-blocking, close-on-exec and has TCP_NODELAY: a block written in two
// pieces would otherwise wait for the peer's delayed ACK.

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "real/vmodem/dial_string.h"

// A listening socket on address:port (port 0 picks a free one); -1 and *err.
int tcp_listen(const std::string& address, std::uint16_t port, std::string* err);
std::uint16_t tcp_local_port(int fd);

// The next waiting caller, or -1 when none is waiting.
int tcp_accept(int listen_fd, std::string* peer);

struct TcpAddress {
  sockaddr_storage addr{};
  socklen_t len = 0;
};

// The addresses of a target, IPv4 first (the demo listens on 127.0.0.1, and
// "localhost" also names ::1). Resolving a name may wait for the resolver.
bool tcp_resolve(const DialTarget& target, std::vector<TcpAddress>* out, std::string* err);

// Starts a connection; the result comes with POLLOUT (tcp_connect_error).
// -1 and *err when it cannot start.
int tcp_connect(const TcpAddress& to, std::string* err);
// 0 once connected, else the errno of the failed connection.
int tcp_connect_error(int fd);

// send() without SIGPIPE; bytes sent, 0 when the socket is full, -1 on error.
ssize_t tcp_send(int fd, const std::uint8_t* p, std::size_t n);
// What a recv() found.
struct TcpReceived {
  enum class What : std::uint8_t {
    bytes,          // n of them
    nothing_waits,  // try again when poll() says so
    gone,           // the far end closed, or the socket failed
  };
  What what;
  std::size_t n;
};
TcpReceived tcp_recv(int fd, std::uint8_t* p, std::size_t n);

void tcp_close(int fd);
