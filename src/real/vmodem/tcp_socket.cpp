/*
 * Turns addresses and targets into non-blocking TCP sockets and reduces the results of the system
 * calls to a few values a poll loop can act on. Listening and dialling both look names up through
 * resolve and free its list when done. A dialled target goes through tcp_resolve, then tcp_connect
 * with one of the addresses, then tcp_connect_error once poll reports the socket writable. Nothing
 * is remembered between calls: a returned descriptor belongs to the caller until tcp_close.
 */
#include "real/vmodem/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Connections the kernel completes before we accept them: as many as the
// system allows (the kernel cuts SOMAXCONN to net.core.somaxconn). Callers
// beyond it have their connection attempts dropped and retried seconds
// later; with room for a storm, each is accepted (and told the line is busy)
// at once. Waiting connections take kernel memory only, no descriptors of
// ours.
constexpr int kListenBacklog = SOMAXCONN;

void set_nodelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

std::string address_text(const sockaddr* sa) {
  char host[INET6_ADDRSTRLEN] = "?";
  std::uint16_t port = 0;
  if (sa->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  if (sa->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    port = ntohs(in6->sin6_port);
    // An IPv4 caller of a socket that listens on both is written as IPv4.
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], host, sizeof host);
      return std::string(host) + ":" + std::to_string(port);
    }
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    std::string text = "[";
    text += host;
    text += "]:";
    text += std::to_string(port);
    return text;
  }
  return "?";
}

addrinfo* resolve(const std::string& host, std::uint16_t port, bool passive, std::string* err) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
  if (rc != 0 || !res) {
    *err = host + ": " + gai_strerror(rc);
    return nullptr;
  }
  return res;
}

}  // namespace

int tcp_listen(const std::string& address, std::uint16_t port, std::string* err) {
  addrinfo* res = resolve(address, port, true, err);
  if (!res) return -1;
  int fd = -1;
  std::string why;
  // The first address that binds and listens wins; when none does, only the last one's reason is
  // reported.
  for (addrinfo* a = res; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    int one = 1;
    // Lets the port be bound again while connections of an earlier run are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    set_nodelay(fd);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, kListenBacklog) == 0) break;
    // The reason is read before close, which may change errno; fd goes back to -1 so that running
    // out of addresses counts as failure.
    why = std::strerror(errno);
    close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd < 0) *err = "cannot listen on " + format_host_port(DialTarget{address, port}) + ": " + why;
  return fd;
}

std::uint16_t tcp_local_port(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  return 0;
}

int tcp_accept(int listen_fd, std::string* peer) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  // On Linux an accepted socket does not inherit the listener's non-blocking mode, so both flags
  // are asked for again.
  int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return -1;
  set_nodelay(fd);
  *peer = address_text(reinterpret_cast<sockaddr*>(&ss));
  return fd;
}

bool tcp_resolve(const DialTarget& target, std::vector<TcpAddress>* out, std::string* err) {
  out->clear();
  addrinfo* res = resolve(target.host, target.port, false, err);
  if (!res) return false;
  for (int pass = 0; pass < 2; ++pass) {
    for (addrinfo* a = res; a; a = a->ai_next) {
      if ((a->ai_family == AF_INET) != (pass == 0) || a->ai_addrlen > sizeof(sockaddr_storage)) continue;
      TcpAddress t;
      std::memcpy(&t.addr, a->ai_addr, a->ai_addrlen);
      t.len = a->ai_addrlen;
      out->push_back(t);
    }
  }
  freeaddrinfo(res);
  if (out->empty()) *err = target.host + ": no usable address";
  return !out->empty();
}

int tcp_connect(const TcpAddress& to, std::string* err) {
  int fd = socket(to.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *err = std::strerror(errno);
    return -1;
  }
  set_nodelay(fd);
  int rc = connect(fd, reinterpret_cast<const sockaddr*>(&to.addr), to.len);
  // EINPROGRESS is the usual answer of a non-blocking connect: the attempt goes on and its outcome
  // comes later.
  if (rc != 0 && errno != EINPROGRESS) {
    *err = std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

int tcp_connect_error(int fd) {
  int e = 0;
  socklen_t len = sizeof e;
  // Reading SO_ERROR also clears it, so a second call can return 0 for a connection that failed.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0) return errno;
  return e;
}

ssize_t tcp_send(int fd, const std::uint8_t* p, std::size_t n) {
  ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
  if (r >= 0) return r;
  // Nothing was taken, so the caller keeps its bytes and tries later; TcpCloser::say_goodbye then
  // consumes 0.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  return -1;
}

// n must be above zero: a recv of 0 bytes returns 0, which reads as the far end having closed.
TcpReceived tcp_recv(int fd, std::uint8_t* p, std::size_t n) {
  ssize_t r = recv(fd, p, n, 0);
  if (r > 0) return {TcpReceived::What::bytes, static_cast<std::size_t>(r)};
  if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    return {TcpReceived::What::nothing_waits, 0};
  return {TcpReceived::What::gone, 0};
}

void tcp_close(int fd) {
  if (fd >= 0) close(fd);
}
