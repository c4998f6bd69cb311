#pragma once
// One connection at the web door, as bytes and time: the request's head,
// then either a page file (and the connection closes) or, at /call, the
// WebSocket upgrade and the call's frames (wslay, which does no I/O of its
// own here: it reads what receive() was given and writes into the bytes
// for the socket). Binary frames from the host carry the line's bytes; the
// caller's text and binary messages are its bytes for the host. Pings are
// answered. A close from the caller ends the call; so do frames over
// kMessageRoom (1009), a fragmented or overlong control frame, an unmasked
// frame or any other breach of the framing (1002), and a text message that
// is not UTF-8 (1007).
//
// Closing: what is still to send goes, the socket's write side is shut,
// and the connection ends when the caller closes too or the linger runs
// out. Its owner (WebCall) moves the bytes between the socket and here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "real/vmodem/byte_queue.h"
#include "real/web/frame_guard.h"
#include "real/web/http_request.h"
#include "real/web/web_handshake.h"
#include "real/web/web_pages.h"

struct wslay_event_context;

struct WebSessionOptions {
  // From the accepted socket to a whole request's head: a browser sends it
  // at once.
  std::int64_t setup_limit_ms = 10000;
  // A closing connection: how long the caller's own close is waited for.
  std::int64_t linger_ms = 5000;
};

class WebSession {
 public:
  enum class Stage : std::uint8_t {
    request,  // reading the request's head
    open,     // upgraded: the call's frames
    closing,  // the last bytes leave, then the caller's close is awaited
    ended,    // the owner closes the socket
  };
  static constexpr std::size_t kMessageRoom = 64 * 1024;
  // Most bytes held for the host, and of the host's for the caller.
  static constexpr std::size_t kHostRoom = 16 * 1024;
  static constexpr std::size_t kPeerRoom = 16 * 1024;
  // Most bytes taken from the socket and not yet read by the framing.
  static constexpr std::size_t kInRoom = kHttpHeadRoom + 16 * 1024;
  // Most bytes made for the socket and not yet sent.
  static constexpr std::size_t kWireRoom = 32 * 1024;
  // Close codes of the protocol this door sends.
  static constexpr std::uint16_t kNormal = 1000;
  static constexpr std::uint16_t kProtocolError = 1002;
  static constexpr std::uint16_t kNotUtf8 = 1007;
  static constexpr std::uint16_t kPolicyViolation = 1008;
  static constexpr std::uint16_t kTooBig = 1009;
  static constexpr std::uint16_t kTryAgainLater = 1013;

  WebSession(const WebPages& pages, const WebDoorRules& rules, std::string peer, const WebSessionOptions& options,
             std::int64_t now);
  ~WebSession();
  WebSession(const WebSession&) = delete;
  WebSession& operator=(const WebSession&) = delete;

  // The socket's side.
  // How many bytes receive() takes now (0: leave them in the kernel).
  std::size_t room_for_input() const;
  void receive(const std::uint8_t* p, std::size_t n, std::int64_t now);
  // The caller closed its side, or the socket failed.
  void socket_closed(std::int64_t now);
  void tick(std::int64_t now);
  // -1: none due.
  std::int64_t next_wakeup_ms() const;
  const std::uint8_t* wire() const { return wire_.data(); }
  std::size_t wire_size() const { return wire_.size(); }
  void wire_sent(std::size_t n);
  // All is sent and nothing more will be: the socket's write side may shut.
  bool done_sending() const;

  Stage stage() const { return stage_; }
  // The request was the upgrade of a call, and it was given.
  bool upgraded() const { return ws_ != nullptr; }
  // The request was for a call at all, given or refused.
  bool asked_for_call() const { return asked_for_call_; }
  // The caller's address: the peer's, or a believed X-Forwarded-For's.
  const std::string& address() const { return address_; }
  // The HTTP status answered, 0 before the head; the close code sent, 0
  // before a close.
  int http_status() const { return http_status_; }
  std::uint16_t close_code() const { return close_code_; }
  const std::string& end_reason() const { return end_reason_; }

  // The call's side, once upgraded.
  std::size_t read(std::uint8_t* buf, std::size_t max) { return to_host_.take(buf, max); }
  std::size_t held_for_host() const { return to_host_.size(); }
  // The host's bytes for the caller, while open; takes what fits below
  // kPeerRoom.
  std::size_t write(const std::uint8_t* p, std::size_t n);
  std::size_t held_for_caller() const { return to_peer_.size(); }
  // The line is held: the text in a frame, then the close (1013).
  void busy(std::string_view text, std::int64_t now);
  // The caller's address is refused: the text in a frame, then the close
  // (1008).
  void refuse(std::string_view text, std::int64_t now);
  // The host hangs up: what it wrote goes, then the close (1000).
  void hang_up(std::int64_t now);

 private:
  void read_head(std::int64_t now);
  void answer(const HttpRequest& req, std::int64_t now);
  void run_framing(std::int64_t now);
  void frames_out();
  void close_with(std::uint16_t code, std::string reason, std::int64_t now);
  // The text alone, in place of all the host wrote, then the close.
  void say_and_close(std::string_view text, std::uint16_t code, std::string reason, std::int64_t now);
  void closing(std::string reason, std::int64_t now);
  void end(std::string reason);
  void check_closed();
  bool discarding() const;

  // wslay's callbacks, on the session given as their user data.
  struct Callbacks;
  friend struct Callbacks;

  const WebPages& pages_;
  const WebDoorRules& rules_;
  WebSessionOptions options_;
  std::string peer_;
  std::string address_;
  Stage stage_ = Stage::request;
  bool asked_for_call_ = false;
  int http_status_ = 0;
  std::uint16_t close_code_ = 0;
  std::string end_reason_;
  std::int64_t deadline_ = -1;
  wslay_event_context* ws_ = nullptr;
  FrameGuard guard_;
  bool caller_closed_ = false;  // its close frame came
  bool failed_ = false;         // the framing is broken: no close is awaited

  ByteQueue in_;
  ByteQueue wire_;
  ByteQueue to_host_;
  ByteQueue to_peer_;
};
