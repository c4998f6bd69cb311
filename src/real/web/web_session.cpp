/*
 * Runs one connection as a state machine over four byte queues. receive fills in_, which holds the
 * request's head and, after an upgrade, frames; wslay draws on it through the callbacks and fills
 * to_host_. The host's bytes take the way back from to_peer_ through wslay to wire_, which the
 * owner sends and reports with wire_sent. Stages move forward alone, through closing() and end(),
 * and one deadline serves both setup and linger.
 */
#include "real/web/web_session.h"

#include <wslay/wslay.h>

#include <algorithm>

struct WebSession::Callbacks {
  static ssize_t recv(wslay_event_context_ptr ctx, std::uint8_t* buf, std::size_t len, int, void* self) {
    WebSession& s = *static_cast<WebSession*>(self);
    // Nothing for the framing while the host has no room: the caller's
    // messages wait in the bytes still to read.
    std::size_t n = std::min(len, s.in_.size());
    // The limit is tested before bytes are handed over, not for each message, so a message
    // delivered whole can carry to_host_ past kHostRoom.
    if (s.to_host_.size() >= kHostRoom) n = 0;
    n = frame_guard_pass(s.guard_, s.in_.data(), n);
    if (n == 0) {
      // WOULDBLOCK tells wslay to stop for now and resume later; another error would make
      // wslay_event_recv fail and set failed_.
      wslay_event_set_error(ctx, WSLAY_ERR_WOULDBLOCK);
      return -1;
    }
    std::copy_n(s.in_.data(), n, buf);
    s.in_.consume(n);
    return static_cast<ssize_t>(n);
  }
  static ssize_t send(wslay_event_context_ptr ctx, const std::uint8_t* data, std::size_t len, int, void* self) {
    WebSession& s = *static_cast<WebSession*>(self);
    // The min keeps the subtraction from wrapping should wire_ hold more than kWireRoom.
    std::size_t room = kWireRoom - std::min(kWireRoom, s.wire_.size());
    std::size_t n = std::min(len, room);
    if (n == 0) {
      wslay_event_set_error(ctx, WSLAY_ERR_WOULDBLOCK);
      return -1;
    }
    s.wire_.append(data, n);
    // A short count is fine: wslay keeps the rest of the frame and offers it on a later send.
    return static_cast<ssize_t>(n);
  }
  static void message(wslay_event_context_ptr, const wslay_event_on_msg_recv_arg* arg, void* self) {
    WebSession& s = *static_cast<WebSession*>(self);
    // Once the call is closing, nobody reads what the caller still types.
    if ((arg->opcode == WSLAY_TEXT_FRAME || arg->opcode == WSLAY_BINARY_FRAME) && s.stage_ == Stage::open)
      s.to_host_.append(arg->msg, arg->msg_length);
    else if (arg->opcode == WSLAY_CONNECTION_CLOSE)
      s.caller_closed_ = true;
  }
};

WebSession::WebSession(const WebPages& pages, const WebDoorRules& rules, std::string peer,
                       const WebSessionOptions& options, std::int64_t now)
    : pages_(pages),
      rules_(rules),
      options_(options),
      peer_(std::move(peer)),
      address_(peer_),
      deadline_(now + options.setup_limit_ms) {}

WebSession::~WebSession() {
  if (ws_) wslay_event_context_free(ws_);
}

// A page or a refusal is answered, or the framing reads no more (a breach,
// or a close code it does not know): what still comes is only read to see
// the caller go, so that our last words are not cut off by a reset.
bool WebSession::discarding() const {
  return stage_ == Stage::closing && (!ws_ || failed_ || !wslay_event_get_read_enabled(ws_));
}

std::size_t WebSession::room_for_input() const {
  if (stage_ == Stage::ended) return 0;
  // Bytes must still be taken from the socket here, or its end would never be seen; receive drops
  // them.
  if (discarding()) return kInRoom;
  return kInRoom - std::min(kInRoom, in_.size());
}

void WebSession::receive(const std::uint8_t* p, std::size_t n, std::int64_t now) {
  if (stage_ == Stage::ended || discarding()) return;
  in_.append(p, n);
  if (stage_ == Stage::request) read_head(now);
  else run_framing(now);
}

void WebSession::read_head(std::int64_t now) {
  HttpRequest req;
  std::size_t length = 0;
  std::string_view bytes(reinterpret_cast<const char*>(in_.data()), in_.size());
  // Each arrival parses the head again from its first byte, as nothing is consumed until it is
  // complete.
  switch (http_read_head(bytes, &req, &length)) {
    case HttpHead::incomplete:
      return;
    case HttpHead::too_large:
      http_status_ = 431;
      wire_.append(http_response(431, "text/plain; charset=utf-8", "Request header too large\n"));
      closing("request too large", now);
      return;
    case HttpHead::malformed:
      http_status_ = 400;
      wire_.append(http_response(400, "text/plain; charset=utf-8", "Bad request\n"));
      closing("bad request", now);
      return;
    case HttpHead::complete:
      // Just the head goes; frames sent behind it stay in in_ for the framing.
      in_.consume(length);
      answer(req, now);
      return;
  }
}

void WebSession::answer(const HttpRequest& req, std::int64_t now) {
  WebAnswer a = web_answer(req, pages_, rules_);
  http_status_ = a.status;
  asked_for_call_ = req.path() == kWebCallPath;
  switch (a.kind) {
    case WebAnswer::Kind::refusal: {
      // A 426 names the version that is accepted, so the caller can try again with it.
      std::string more = a.status == 426 ? "Sec-WebSocket-Version: 13\r\n" : "";
      wire_.append(http_response(a.status, "text/plain; charset=utf-8", a.reason + "\n", false, more));
      closing(a.reason, now);
      return;
    }
    case WebAnswer::Kind::page:
      wire_.append(http_response(a.status, a.page->type, a.page->body, a.head_only));
      closing("page", now);
      return;
    case WebAnswer::Kind::call:
      break;
  }
  wslay_event_callbacks cb{};
  cb.recv_callback = Callbacks::recv;
  cb.send_callback = Callbacks::send;
  cb.on_msg_recv_callback = Callbacks::message;
  // From here ws_ is set, which is what upgraded() reports; the destructor frees it.
  if (wslay_event_context_server_init(&ws_, &cb, this) != 0) {
    ws_ = nullptr;
    end("out of memory");
    return;
  }
  wslay_event_config_set_max_recv_msg_length(ws_, kMessageRoom);
  address_ = web_caller_address(req, peer_, rules_.proxies);
  // The 101 must be in wire_ before the framing runs, as that may append frames.
  wire_.append(http_upgrade_response(a.accept));
  stage_ = Stage::open;
  // An open call has no time limit; closing() sets the next one.
  deadline_ = -1;
  // Frames the caller sent behind its head.
  run_framing(now);
}

// The caller's frames as the host has room, then ours.
void WebSession::run_framing(std::int64_t now) {
  if (!ws_ || stage_ == Stage::ended) return;
  if (wslay_event_get_read_enabled(ws_) && !in_.empty() && to_host_.size() < kHostRoom) {
    if (wslay_event_recv(ws_) != 0) failed_ = true;
    // The guard found a fault that wslay has not acted on: reading stops and the 1002 close is
    // queued here. If wslay already shut reading, its own close stands.
    if (guard_.fault && wslay_event_get_read_enabled(ws_)) {
      wslay_event_shutdown_read(ws_);
      wslay_event_queue_close(ws_, kProtocolError, nullptr, 0);
    }
  }
  if (!wslay_event_get_read_enabled(ws_) && stage_ == Stage::open) {
    // A close of the caller's, or the framing's own on a fault.
    closing(caller_closed_ ? "caller hung up" : "bad frame", now);
    // A breach may leave no close to wait for, so done_sending and discarding need not depend on
    // one.
    if (!caller_closed_) failed_ = true;
  }
  frames_out();
  check_closed();
}

// The host's bytes as one binary message once the last one has gone.
void WebSession::frames_out() {
  if (!ws_) return;
  // One message at a time: while the last is still queued, the host's small writes gather in
  // to_peer_ and later leave as one.
  if (!to_peer_.empty() && wslay_event_get_queued_msg_count(ws_) == 0 && wslay_event_get_write_enabled(ws_) &&
      !wslay_event_get_close_sent(ws_)) {
    wslay_event_msg msg{WSLAY_BINARY_FRAME, to_peer_.data(), to_peer_.size()};
    // wslay keeps its own copy of the message, so the bytes can go at once.
    if (wslay_event_queue_msg(ws_, &msg) == 0) to_peer_.consume(to_peer_.size());
  }
  if (wslay_event_want_write(ws_) && wslay_event_send(ws_) != 0) failed_ = true;
  if (wslay_event_get_close_sent(ws_) && close_code_ == 0) close_code_ = wslay_event_get_status_code_sent(ws_);
}

void WebSession::wire_sent(std::size_t n) {
  wire_.consume(n);
  // Room in wire_ lets wslay put out frames it held back, and an emptied wire_ may complete the
  // close.
  if (ws_ && stage_ != Stage::ended) {
    frames_out();
    check_closed();
  }
}

bool WebSession::done_sending() const {
  if (stage_ != Stage::closing || !wire_.empty()) return false;
  if (!ws_) return true;
  // An empty wire_ is not enough: the close frame may still be waiting in wslay.
  return wslay_event_get_close_sent(ws_) || failed_;
}

std::size_t WebSession::write(const std::uint8_t* p, std::size_t n) {
  if (stage_ != Stage::open) return 0;
  // With 16000 bytes held and 1000 given, 16384 - 16000 = 384 are taken. The host must offer the
  // rest again.
  n = std::min(n, kPeerRoom - std::min(kPeerRoom, to_peer_.size()));
  to_peer_.append(p, n);
  frames_out();
  return n;
}

void WebSession::busy(std::string_view text, std::int64_t now) { say_and_close(text, kTryAgainLater, "busy", now); }

void WebSession::refuse(std::string_view text, std::int64_t now) {
  say_and_close(text, kPolicyViolation, "throttled", now);
}

void WebSession::say_and_close(std::string_view text, std::uint16_t code, std::string reason, std::int64_t now) {
  if (stage_ != Stage::open) return;
  // This drops what is still in to_peer_; a message already queued in wslay goes out ahead of the
  // text.
  to_peer_.clear();
  to_peer_.append(text);
  close_with(code, std::move(reason), now);
}

void WebSession::hang_up(std::int64_t now) {
  if (stage_ == Stage::request) {
    end("hung up during setup");
    return;
  }
  if (stage_ != Stage::open) return;
  close_with(kNormal, "hung up", now);
}

// What the host wrote goes first, then the close frame.
void WebSession::close_with(std::uint16_t code, std::string reason, std::int64_t now) {
  // If an earlier message is still queued, frames_out leaves to_peer_ alone, and the block below
  // queues it behind that message. It must come before the close, after which wslay takes no more
  // messages.
  frames_out();
  if (!to_peer_.empty() && wslay_event_get_write_enabled(ws_)) {
    wslay_event_msg msg{WSLAY_BINARY_FRAME, to_peer_.data(), to_peer_.size()};
    if (wslay_event_queue_msg(ws_, &msg) == 0) to_peer_.clear();
  }
  wslay_event_queue_close(ws_, code, nullptr, 0);
  closing(std::move(reason), now);
  frames_out();
}

void WebSession::closing(std::string reason, std::int64_t now) {
  // The first reason and deadline stand, so a second cause cannot prolong the linger.
  if (stage_ == Stage::closing || stage_ == Stage::ended) return;
  stage_ = Stage::closing;
  end_reason_ = std::move(reason);
  // With the default linger, closing at 20000 ends at 25000 at the latest tick due.
  deadline_ = now + options_.linger_ms;
}

// Both closes are done and all is out: nothing is left to wait for. After
// a breach the caller's leaving ends it, or the linger.
void WebSession::check_closed() {
  if (stage_ != Stage::closing || !ws_ || !wire_.empty()) return;
  // One close alone is not enough: ending before the caller's would close the socket while its
  // last frames may be on the way.
  if (wslay_event_get_close_sent(ws_) && caller_closed_) end(end_reason_);
}

void WebSession::socket_closed(std::int64_t now) {
  if (stage_ == Stage::ended) return;
  if (stage_ == Stage::open) {
    end("caller hung up");
    return;
  }
  if (stage_ == Stage::request) {
    end(in_.empty() ? "left without a request" : "left during the request");
    return;
  }
  (void)now;
  // The connection was closing already, so the reason set then is kept.
  end(end_reason_);
}

void WebSession::tick(std::int64_t now) {
  if (stage_ == Stage::ended) return;
  // The host may have read since the last turn, so waiting frames are tried first. This can start
  // the closing and set a new deadline, which the check below must see.
  if (ws_ && stage_ != Stage::ended) run_framing(now);
  // A connection accepted at 5000 with the default limit of 10000 runs out at the first tick from
  // 15000 on.
  if (stage_ == Stage::ended || deadline_ < 0 || now < deadline_) return;
  end(stage_ == Stage::request ? "setup time ran out" : end_reason_);
}

std::int64_t WebSession::next_wakeup_ms() const {
  if (stage_ == Stage::ended) return -1;
  // The caller's messages wait for room the host has made.
  if (ws_ && !in_.empty() && to_host_.size() < kHostRoom && wslay_event_get_read_enabled(ws_) && !guard_.fault)
    return 0;
  return deadline_;
}

// The queues are left as they are, so read() still gives the host what the caller sent before the
// end.
void WebSession::end(std::string reason) {
  stage_ = Stage::ended;
  end_reason_ = std::move(reason);
  deadline_ = -1;
}
