#include "platform/modem/tcp_closer.h"

#include <sys/socket.h>

#include "platform/modem/tcp_socket.h"

namespace {

short revents_of(const std::vector<pollfd>& fds, int fd) {
  for (const pollfd& p : fds)
    if (p.fd == fd) return p.revents;
  return 0;
}

}  // namespace

TcpCloser::~TcpCloser() {
  for (Lingering& l : sockets_) tcp_close(l.fd);
}

void TcpCloser::hand_over(int fd, ByteQueue pending, std::int64_t now) {
  if (fd < 0) return;
  if (sockets_.size() >= kMaxLingering) {
    tcp_close(sockets_.front().fd);
    sockets_.erase(sockets_.begin());
  }
  sockets_.push_back(Lingering{fd, std::move(pending), now + kLingerMs, false});
}

void TcpCloser::add_poll_fds(std::vector<pollfd>* fds) const {
  for (const Lingering& l : sockets_)
    fds->push_back(pollfd{l.fd, static_cast<short>(l.shut ? POLLIN : POLLOUT), 0});
}

void TcpCloser::service(const std::vector<pollfd>& fds, std::int64_t now) {
  for (std::size_t i = 0; i < sockets_.size();) {
    Lingering& l = sockets_[i];
    bool done = now >= l.until;
    if (!done && !l.shut) {
      if (!l.pending.empty()) {
        ssize_t n = tcp_send(l.fd, l.pending.data(), l.pending.size());
        if (n < 0) done = true;
        else l.pending.consume(static_cast<std::size_t>(n));
      }
      if (!done && l.pending.empty()) {
        shutdown(l.fd, SHUT_WR);
        l.shut = true;
      }
    }
    if (!done && l.shut && (revents_of(fds, l.fd) & (POLLIN | POLLHUP | POLLERR))) {
      std::uint8_t sink[4096];
      for (int reads = 0; reads < 16; ++reads) {
        ssize_t n = tcp_recv(l.fd, sink, sizeof sink);
        if (n == -2) break;
        if (n <= 0) {
          done = true;
          break;
        }
      }
    }
    if (done) {
      tcp_close(l.fd);
      sockets_.erase(sockets_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

std::int64_t TcpCloser::next_wakeup_ms() const {
  std::int64_t at = -1;
  for (const Lingering& l : sockets_) {
    std::int64_t t = l.until;
    if (at < 0 || t < at) at = t;
  }
  return at;
}
