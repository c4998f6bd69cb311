/*
 * Moves bytes between one socket and its session. The owner polls with what poll_events asks for
 * and hands the result to service, which reads, lets the session act on the time, then writes
 * through flush. The session alone decides the stage; once it has ended, finish closes the socket.
 */
#include "real/web/web_call.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

#include "real/vmodem/tcp_socket.h"
#include "real/web/web_door.h"

namespace {

// poll reports POLLHUP and POLLERR unasked, but POLLRDHUP just on request, which is why
// poll_events starts from it.
constexpr short kGone = POLLRDHUP | POLLHUP | POLLERR;
// Reads of the socket per turn, so that a fast caller needs no turn for each.
constexpr int kReadsPerTurn = 8;

}  // namespace

WebCall::WebCall(const WebDoor& door, int fd, std::string peer, std::int64_t now)
    : session_(door.pages(), door.rules(), std::move(peer), door.options, now), fd_(fd) {}

WebCall::~WebCall() { tcp_close(fd_); }

DoorCall::Stage WebCall::stage() const {
  switch (session_.stage()) {
    case WebSession::Stage::request: return Stage::setting_up;
    case WebSession::Stage::open: return Stage::open;
    case WebSession::Stage::closing: return Stage::closing;
    case WebSession::Stage::ended: break;
  }
  return Stage::ended;
}

short WebCall::poll_events() const {
  if (fd_ < 0) return 0;
  short events = POLLRDHUP;
  // Without room POLLIN is left out, or poll would return at once, over and over, for bytes that
  // must stay in the kernel.
  if (session_.room_for_input() > 0) events |= POLLIN;
  if (session_.wire_size() > 0) events |= POLLOUT;
  return events;
}

void WebCall::pull(std::int64_t now) {
  for (int i = 0; i < kReadsPerTurn; ++i) {
    std::size_t room = session_.room_for_input();
    if (room == 0) return;
    std::uint8_t buf[16 * 1024];
    TcpReceived got = tcp_recv(fd_, buf, std::min(room, sizeof buf));
    if (got.what == TcpReceived::What::nothing_waits) return;
    if (got.what == TcpReceived::What::gone) {
      session_.socket_closed(now);
      return;
    }
    session_.receive(buf, got.n, now);
    if (session_.stage() == WebSession::Stage::ended) return;
  }
}

void WebCall::service(short revents, std::int64_t now) {
  if (fd_ < 0) return;
  if (revents & (POLLIN | kGone)) pull(now);
  // pull may stop for want of room before it meets the end of the stream, so a dead socket is told
  // here. POLLRDHUP alone does not count: bytes may still wait to be read.
  if (fd_ >= 0 && (revents & (POLLHUP | POLLERR)) && session_.stage() != WebSession::Stage::ended)
    session_.socket_closed(now);
  session_.tick(now);
  flush();
}

void WebCall::flush() {
  if (fd_ < 0) return;
  while (session_.wire_size() > 0) {
    ssize_t n = tcp_send(fd_, session_.wire(), session_.wire_size());
    if (n <= 0) {
      if (n < 0) session_.socket_closed(0);
      break;
    }
    // This may frame more of the host's bytes into the wire, so the loop asks for the size afresh.
    session_.wire_sent(static_cast<std::size_t>(n));
  }
  // All is said: the caller sees our end, and its own close ends the call.
  if (!write_shut_ && session_.done_sending()) {
    ::shutdown(fd_, SHUT_WR);
    write_shut_ = true;
  }
  finish();
}

void WebCall::finish() {
  if (session_.stage() != WebSession::Stage::ended || fd_ < 0) return;
  tcp_close(fd_);
  // With -1, later calls of poll_events, service and flush return at once.
  fd_ = -1;
}

void WebCall::busy(std::string_view text, std::int64_t now) {
  session_.busy(text, now);
  flush();
}

void WebCall::refuse(std::string_view text, std::int64_t now) {
  session_.refuse(text, now);
  flush();
}

void WebCall::hang_up(std::int64_t now) {
  session_.hang_up(now);
  flush();
}
