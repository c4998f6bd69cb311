#include "real/vmodem/tcp_closer.h"

#include <sys/socket.h>

#include "real/vmodem/tcp_socket.h"

namespace {

short revents_of(const std::vector<pollfd>& fds, int fd) {
  for (const pollfd& p : fds)
    if (p.fd == fd) return p.revents;
  return 0;
}

// Reads and discards what has arrived; false once the far end has closed
// (or the socket failed). Bounded per call, so a talkative peer cannot keep
// us here.
bool discard_input(int fd) {
  std::uint8_t sink[4096];
  for (int reads = 0; reads < 16; ++reads) {
    TcpReceived r = tcp_recv(fd, sink, sizeof sink);
    if (r.what == TcpReceived::What::nothing_waits) return true;
    if (r.what == TcpReceived::What::gone) return false;
  }
  return true;
}

}  // namespace

bool TcpCloser::say_goodbye(Lingering& l) {
  if (l.shut) return true;
  if (!l.pending.empty()) {
    ssize_t n = tcp_send(l.fd, l.pending.data(), l.pending.size());
    if (n < 0) return false;
    l.pending.consume(static_cast<std::size_t>(n));
  }
  if (l.pending.empty()) {
    shutdown(l.fd, SHUT_WR);
    l.shut = true;
  }
  return true;
}

TcpCloser::~TcpCloser() {
  for (Lingering& l : sockets_) tcp_close(l.fd);
}

void TcpCloser::hand_over(int fd, ByteQueue pending, std::int64_t now) {
  if (fd < 0) return;
  Lingering l{fd, std::move(pending), now + kLingerMs, false};
  if (!say_goodbye(l)) {
    tcp_close(fd);
    return;
  }
  if (sockets_.size() >= kMaxLingering) {
    // The oldest that has said everything only waits for the far end; one
    // that still has words to send goes only when none has finished.
    std::size_t victim = 0;
    for (std::size_t i = 0; i < sockets_.size(); ++i) {
      if (sockets_[i].shut) {
        victim = i;
        break;
      }
    }
    // What it has received is read away first: closing on unread bytes
    // would reset the connection.
    discard_input(sockets_[victim].fd);
    tcp_close(sockets_[victim].fd);
    sockets_.erase(sockets_.begin() + static_cast<std::ptrdiff_t>(victim));
  }
  sockets_.push_back(std::move(l));
}

void TcpCloser::add_poll_fds(std::vector<pollfd>* fds) const {
  for (const Lingering& l : sockets_)
    fds->push_back(pollfd{l.fd, static_cast<short>(l.shut ? POLLIN : POLLOUT), 0});
}

void TcpCloser::service(const std::vector<pollfd>& fds, std::int64_t now) {
  for (std::size_t i = 0; i < sockets_.size();) {
    Lingering& l = sockets_[i];
    bool done = now >= l.until || !say_goodbye(l);
    if (!done && l.shut && (revents_of(fds, l.fd) & (POLLIN | POLLHUP | POLLERR))) done = !discard_input(l.fd);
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
