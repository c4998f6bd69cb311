// The web door's engine by bytes and time: what each request's head gets,
// what each bad frame closes the call with, and the call's own life (its
// data both ways, ping, the caller's close, busy, the host's hang-up).

#include "real/web/web_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "real/web/web_handshake.h"
#include "real/web/ws_test_frames.h"

namespace {

using ws_test::frame;
using ws_test::FrameParts;
using ws_test::frames;
using ws_test::upgrade_request;

// Filled by add(), so no test here touches the disk. The body of "/" is 15 bytes long, which the
// Content-Length check further down counts on.
WebPages test_pages() {
  WebPages p;
  p.add("index.html", WebPage{"text/html; charset=utf-8", "<p>the page</p>"});
  p.add("page.js", WebPage{"text/javascript; charset=utf-8", "call();"});
  return p;
}

// A session with the test standing in for its socket, its host and its clock. Pages and rules are
// declared before the session made from them, so they are built first and destroyed last.
struct Engine {
  WebPages pages = test_pages();
  WebDoorRules rules;
  // Time moves only when a test changes this, so limits can be checked to the millisecond without
  // waiting.
  std::int64_t now = 1000;
  std::unique_ptr<WebSession> s;
  std::string wire;  // all the session gave the socket

  explicit Engine(WebDoorRules r = {}, std::string peer = "192.0.2.7:40000") : rules(std::move(r)) {
    s = std::make_unique<WebSession>(pages, rules, std::move(peer), WebSessionOptions{}, now);
  }
  // Hands all the bytes over in one receive() and collects the answer at once. A test that calls
  // the session directly, as with busy() or hang_up(), must call drain() itself.
  void send(const std::string& bytes) {
    s->receive(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), now);
    drain();
  }
  // wire_sent() tells the session that the bytes are gone. Without it wire_size() would not fall
  // and the loop would not end.
  void drain() {
    while (s->wire_size() > 0) {
      wire.append(reinterpret_cast<const char*>(s->wire()), s->wire_size());
      s->wire_sent(s->wire_size());
    }
  }
  // The frames after the 101 response.
  std::vector<ws_test::Frame> got() {
    // The first blank line ends the response head and what follows it is read as frames. With no
    // complete head yet, the result is an empty list.
    std::size_t head = wire.find("\r\n\r\n");
    return frames(head == std::string::npos ? "" : wire.substr(head + 4));
  }
  // Reads until read() gives 0, so a second call returns only what has come in since the first.
  std::string host_reads() {
    std::string out;
    std::uint8_t buf[4096];
    while (std::size_t n = s->read(buf, sizeof buf)) out.append(reinterpret_cast<char*>(buf), n);
    return out;
  }
  // For text the session must take whole: a short write fails the test. A failed ASSERT leaves
  // only this helper, and the test itself goes on.
  void host(const std::string& bytes) {
    ASSERT_EQ(s->write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), bytes.size());
    drain();
  }
};

struct HandshakeCase {
  const char* what;
  std::string request;
  int status;
};

// Each field must bring its own line end. The last CRLF added here is the blank line that ends the
// head.
std::string call_with(const std::string& fields, const std::string& line = "GET /call HTTP/1.1") {
  return line + "\r\n" + fields + "\r\n";
}

const std::string kHost = "Host: bbs.test:8080\r\n";
const std::string kWs = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n";
// 24 base64 characters with two of padding make the 16 bytes a key must have. The short key in the
// table, 8 characters with one of padding, makes only 5.
const std::string kKey = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

TEST(WebHandshake, EachRequestGetsItsStatus) {
  const HandshakeCase cases[] = {
      {"the upgrade", upgrade_request(), 101},
      {"the upgrade without an Origin (no browser)", upgrade_request(""), 101},
      {"the page's own origin behind TLS", upgrade_request("Origin: https://bbs.test:8080\r\n"), 101},
      {"the page", "GET / HTTP/1.1\r\n" + kHost + "\r\n", 200},
      {"a page file, a query", "GET /page.js?v=1 HTTP/1.1\r\n" + kHost + "\r\n", 200},
      {"HEAD of the page", "HEAD / HTTP/1.1\r\n" + kHost + "\r\n", 200},
      {"lines ended by LF alone", "GET / HTTP/1.1\n" + std::string("Host: x\n\n"), 200},
      {"no such file", "GET /nothing.js HTTP/1.1\r\n" + kHost + "\r\n", 404},
      {"a climb out of the page directory", "GET /../../etc/passwd HTTP/1.1\r\n" + kHost + "\r\n", 404},
      {"a hidden path", "GET /.corvalen/key HTTP/1.1\r\n" + kHost + "\r\n", 404},
      {"another origin", upgrade_request("Origin: http://evil.test\r\n"), 403},
      {"another port of the host", upgrade_request("Origin: http://bbs.test:9999\r\n"), 403},
      {"two origins", upgrade_request("Origin: http://bbs.test:8080\r\nOrigin: http://evil.test\r\n"), 403},
      {"POST", call_with(kHost + kWs + kKey, "POST /call HTTP/1.1"), 405},
      {"HEAD of the call", call_with(kHost + kWs + kKey, "HEAD /call HTTP/1.1"), 405},
      {"HTTP/1.0", call_with(kHost + kWs + kKey, "GET /call HTTP/1.0"), 400},
      {"no Host", call_with(kWs + kKey), 400},
      {"two Hosts", call_with(kHost + kHost + kWs + kKey), 400},
      {"no Upgrade", call_with(kHost + "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n" + kKey), 426},
      {"Connection without upgrade",
       call_with(kHost + "Upgrade: websocket\r\nConnection: keep-alive\r\nSec-WebSocket-Version: 13\r\n" + kKey), 426},
      {"an old version",
       call_with(kHost + "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 8\r\n" + kKey), 426},
      {"no key", call_with(kHost + kWs), 400},
      {"a key not of 16 bytes", call_with(kHost + kWs + "Sec-WebSocket-Key: c2hvcnQ=\r\n"), 400},
      {"a key not base64", call_with(kHost + kWs + "Sec-WebSocket-Key: !!!!!!!!!!!!!!!!!!!!!!==\r\n"), 400},
      {"not HTTP", "\x16\x03\x01\x02\x05\x01\x07\x01\xfc\x03\x03\r\n\r\n", 400},
      {"a request line of two words", "GET /\r\n" + kHost + "\r\n", 400},
      {"a field without a colon", "GET / HTTP/1.1\r\n" + kHost + "Nonsense\r\n\r\n", 400},
      {"a folded field", "GET / HTTP/1.1\r\n" + kHost + "X-A: b\r\n  c\r\n\r\n", 400},
      {"a control character in a field", "GET / HTTP/1.1\r\n" + kHost + "X-A: b\x01\r\n\r\n", 400},
      {"a head of more than 4 KiB",
       "GET / HTTP/1.1\r\n" + kHost + "X-Pad: " + std::string(4100, 'a') + "\r\n\r\n", 431},
      {"a line of more than 4 KiB, no end", "GET /" + std::string(5000, 'a'), 431},
  };
  // A new Engine for each case, since a session answers one request and then is either open or
  // closing.
  for (const HandshakeCase& c : cases) {
    Engine e;
    e.send(c.request);
    EXPECT_EQ(e.s->http_status(), c.status) << c.what;
    // "HTTP/1.1 " is 9 characters and the status 3, so the first 12 bytes of the wire are
    // compared.
    EXPECT_EQ(e.wire.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.what;
    EXPECT_EQ(e.s->upgraded(), c.status == 101) << c.what;
    EXPECT_EQ(e.s->stage(), c.status == 101 ? WebSession::Stage::open : WebSession::Stage::closing) << c.what;
    // After a plain response nothing is left to send, but the session is still closing, not ended.
    if (c.status != 101) {
      EXPECT_TRUE(e.s->done_sending()) << c.what;
    }
  }
}

TEST(WebHandshake, TheAcceptKeyIsTheProtocolsOwnAndTheOldVersionIsToldTheNewOne) {
  EXPECT_EQ(web_accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  Engine e;
  e.send(upgrade_request());
  // The whole wire is compared, so an extra field in the head or a byte after it would fail here.
  EXPECT_EQ(e.wire,
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
  Engine old;
  old.send(call_with(kHost + "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 8\r\n" + kKey));
  // The 426 answer names the version the door speaks, so that a client with another one can learn
  // it.
  EXPECT_NE(old.wire.find("\r\nSec-WebSocket-Version: 13\r\n"), std::string::npos);
}

TEST(WebHandshake, AHeadMayComeInPiecesAndThePageIsServedWhole) {
  Engine e;
  const std::string req = "GET / HTTP/1.1\r\n" + kHost + "\r\n";
  // The status must still be 0 before each byte, the last one included: only the final LF
  // completes the head.
  for (char c : req) {
    EXPECT_EQ(e.s->http_status(), 0);
    e.send(std::string(1, c));
  }
  EXPECT_EQ(e.s->http_status(), 200);
  EXPECT_NE(e.wire.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  // 15 is the length of "<p>the page</p>": 3 for the opening tag, 8 for the text, 4 for the
  // closing tag.
  EXPECT_NE(e.wire.find("Content-Length: 15\r\n"), std::string::npos);
  EXPECT_NE(e.wire.find("Connection: close\r\n\r\n<p>the page</p>"), std::string::npos);
  // HEAD gets its head without the page after it.
  Engine head;
  head.send("HEAD / HTTP/1.1\r\n" + kHost + "\r\n");
  EXPECT_EQ(head.wire.find("<p>"), std::string::npos);
}

TEST(WebHandshake, AListedOriginIsLetThrough) {
  WebDoorRules r;
  // Listed with capitals and sent in small letters: the host of an origin is matched without
  // regard to case.
  r.origins = {"https://BBS.example.org"};
  Engine e(r);
  e.send(upgrade_request("Origin: https://bbs.example.org\r\n"));
  EXPECT_EQ(e.s->http_status(), 101);
}

TEST(WebHandshake, XForwardedForIsBelievedOnlyFromAListedProxy) {
  struct Case {
    const char* what;
    std::vector<std::string> proxies;
    std::string peer, forwarded, address;
  } cases[] = {
      {"no proxy listed", {}, "127.0.0.1:5000", "203.0.113.9", "127.0.0.1:5000"},
      {"from the proxy", {"127.0.0.1"}, "127.0.0.1:5000", "203.0.113.9", "203.0.113.9"},
      {"from another address", {"127.0.0.1"}, "198.51.100.1:5000", "203.0.113.9", "198.51.100.1:5000"},
      {"the nearest not a proxy", {"127.0.0.1", "10.0.0.2"}, "127.0.0.1:5000", "6.6.6.6, 203.0.113.9, 10.0.0.2",
       "203.0.113.9"},
      {"an IPv6 caller", {"::1"}, "[::1]:5000", "2001:db8::7", "[2001:db8::7]"},
      {"not an address", {"127.0.0.1"}, "127.0.0.1:5000", "evil\"name", "127.0.0.1:5000"},
  };
  for (const Case& c : cases) {
    WebDoorRules r;
    r.proxies = c.proxies;
    Engine e(r, c.peer);
    e.send(upgrade_request("X-Forwarded-For: " + c.forwarded + "\r\n"));
    EXPECT_EQ(e.s->address(), c.address) << c.what;
  }
}

// The limit counts from the session's making. One millisecond before it the request is still
// awaited, and the next wakeup falls exactly on the limit, so a loop sleeping until then ticks in
// time to end it.
TEST(WebHandshake, ARequestNotMadeWithinTheSetupLimitEndsIt) {
  Engine e;
  e.send("GET / HT");
  e.now += WebSessionOptions{}.setup_limit_ms - 1;
  e.s->tick(e.now);
  EXPECT_EQ(e.s->stage(), WebSession::Stage::request);
  EXPECT_EQ(e.s->next_wakeup_ms(), e.now + 1);
  e.now += 1;
  e.s->tick(e.now);
  EXPECT_EQ(e.s->stage(), WebSession::Stage::ended);
  EXPECT_EQ(e.s->end_reason(), "setup time ran out");
}

struct FrameCase {
  const char* what;
  std::string bytes;
  std::uint16_t code;
};

// Sets the opcode and payload and leaves the rest at the defaults of FrameParts, so a test spoils
// one property at a time. Opcodes used here: 0 continuation, 1 text, 2 binary, 8 close, 9 ping.
FrameParts frame_of(std::uint8_t opcode, std::string payload) {
  FrameParts f;
  f.opcode = opcode;
  f.payload = std::move(payload);
  return f;
}

// Close codes expected: 1002 for a breach of the framing, 1007 for text that is not UTF-8, 1009
// for a message too big. Each case starts on a new session and puts the bad frame between two good
// ones, to show where reading stops.
TEST(WebFrames, EachBadFrameClosesTheCallWithItsCode) {
  FrameParts fragmented_ping = frame_of(9, "hi");
  // A control frame must come whole, in one frame, with at most 125 bytes of payload. That is why
  // the ping of 126 bytes fails as well.
  fragmented_ping.fin = false;
  FrameParts unmasked = frame_of(2, "abc");
  unmasked.masked = false;
  FrameParts rsv = frame_of(2, "abc");
  // The reserved bits have a meaning only when an extension was agreed on, and the 101 response
  // offers none.
  rsv.rsv = 4;
  FrameParts long_form = frame_of(2, "abc");
  // Three bytes fit the 7-bit length, so the 16-bit form is not the shortest one and is refused.
  long_form.length_form = 126;
  FrameParts longest_form = frame_of(2, std::string(200, 'x'));
  // 200 bytes need the 16-bit form, which serves from 126 to 65535, so the 64-bit form is too
  // long.
  longest_form.length_form = 127;
  // 40000 bytes here and 30000 in the continuation each fit, but together make 70000, over the
  // limit of 65536. The limit holds for the message, not only for each frame.
  FrameParts start = frame_of(2, std::string(40000, 'a'));
  start.fin = false;
  const FrameCase cases[] = {
      {"a binary frame over 64 KiB", frame(frame_of(2, std::string(64 * 1024 + 1, 'x'))), 1009},
      {"a message over 64 KiB in two frames", frame(start) + frame(frame_of(0, std::string(30000, 'b'))), 1009},
      {"a fragmented ping", frame(fragmented_ping), 1002},
      {"a ping of 126 bytes", frame(frame_of(9, std::string(126, 'p'))), 1002},
      {"an unmasked frame", frame(unmasked), 1002},
      {"bad UTF-8 in a text frame", frame(frame_of(1, "ok \xc3\x28")), 1007},
      {"a text frame ending inside a character", frame(frame_of(1, "\xe2\x94")), 1007},
      {"a surrogate in a text frame", frame(frame_of(1, "\xed\xa0\x80")), 1007},
      {"an unknown opcode", frame(frame_of(3, "x")), 1002},
      {"a reserved bit", frame(rsv), 1002},
      {"a length not in its shortest form", frame(long_form), 1002},
      {"a 64-bit length for 200 bytes", frame(longest_form), 1002},
      {"a continuation with nothing to continue", frame(frame_of(0, "x")), 1002},
      {"a close with a code no one may send", frame(frame_of(8, ws_test::close_payload(999))), 1002},
  };
  for (const FrameCase& c : cases) {
    Engine e;
    e.send(upgrade_request());
    // The good frame before the bad one still reaches the host.
    e.send(frame(frame_of(2, "before")) + c.bytes + frame(frame_of(2, "after")));
    std::vector<ws_test::Frame> got = e.got();
    ASSERT_FALSE(got.empty()) << c.what;
    // The close must be the last frame on the wire, with nothing sent after it.
    EXPECT_EQ(ws_test::close_code(got.back()), c.code) << c.what;
    EXPECT_EQ(e.s->close_code(), c.code) << c.what;
    // "after" came in the same receive() as the bad frame and must still be dropped.
    EXPECT_EQ(e.host_reads(), "before") << c.what;
    // A breach is not argued with: what the caller still sends is no one's,
    // and its leaving ends the call.
    EXPECT_EQ(e.s->stage(), WebSession::Stage::closing) << c.what;
    EXPECT_TRUE(e.s->done_sending()) << c.what;
    e.send(frame(frame_of(2, "more")));
    EXPECT_EQ(e.host_reads(), "") << c.what;
    // The session must go on offering room although it throws the bytes away. With no room the
    // socket would not be read.
    EXPECT_GT(e.s->room_for_input(), 0u) << c.what;
    e.s->socket_closed(e.now);
    EXPECT_EQ(e.s->stage(), WebSession::Stage::ended) << c.what;
  }
}

TEST(WebFrames, TheCallersMessagesReachTheHostAndTheHostsGoAsBinaryFrames) {
  Engine e;
  // The first frame follows the request in the same receive(), so bytes beyond the blank line must
  // be kept and read as frames.
  e.send(upgrade_request() + frame(frame_of(1, "text \xe2\x94\x80")));
  EXPECT_EQ(e.s->stage(), WebSession::Stage::open);
  // Every byte value once, NUL, CR and LF among them, so a translation or a cut at a NUL in either
  // direction would show.
  std::string every;
  for (int i = 0; i < 256; ++i) every.push_back(static_cast<char>(i));
  e.send(frame(frame_of(2, every)));
  // Text and binary payloads reach the host as one stream, with no border between the messages.
  EXPECT_EQ(e.host_reads(), "text \xe2\x94\x80" + every);
  e.host(every);
  std::vector<ws_test::Frame> got = e.got();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].opcode, 2);
  EXPECT_EQ(got[0].payload, every);
}

TEST(WebFrames, APingIsAnsweredWithItsPayload) {
  Engine e;
  e.send(upgrade_request() + frame(frame_of(9, "are you there")));
  std::vector<ws_test::Frame> got = e.got();
  ASSERT_EQ(got.size(), 1u);
  // Opcode 10 is the pong. The host sees nothing of the exchange, as the empty read below shows.
  EXPECT_EQ(got[0].opcode, 10);
  EXPECT_EQ(got[0].payload, "are you there");
  EXPECT_EQ(e.s->stage(), WebSession::Stage::open);
  EXPECT_EQ(e.host_reads(), "");
}

TEST(WebFrames, TheCallersCloseIsAnsweredAndEndsTheCall) {
  Engine e;
  e.send(upgrade_request() + frame(frame_of(2, "bye")) + frame(frame_of(8, ws_test::close_payload(1001))));
  EXPECT_EQ(e.host_reads(), "bye");
  std::vector<ws_test::Frame> got = e.got();
  ASSERT_EQ(got.size(), 1u);
  // The answer carries the caller's own code back. With a close gone each way, the call ends
  // without waiting for the socket to close.
  EXPECT_EQ(ws_test::close_code(got[0]), 1001);
  EXPECT_EQ(e.s->stage(), WebSession::Stage::ended);
  EXPECT_EQ(e.s->end_reason(), "caller hung up");
}

TEST(WebFrames, ABusyLineIsToldInAFrameThenClosedTryAgainLater) {
  Engine e;
  e.send(upgrade_request());
  e.s->busy("\r\nThe line is busy.\r\n", e.now);
  e.drain();
  std::vector<ws_test::Frame> got = e.got();
  // Two frames in this order: the text must go out before the close, since no data may follow a
  // close.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].payload, "\r\nThe line is busy.\r\n");
  EXPECT_EQ(ws_test::close_code(got[1]), 1013);
  EXPECT_EQ(e.s->stage(), WebSession::Stage::closing);
  EXPECT_TRUE(e.s->done_sending());
  // The caller's answering close (a code the framing does not know), then
  // its leaving, end it.
  e.send(frame(frame_of(8, ws_test::close_payload(1013))));
  EXPECT_EQ(e.s->stage(), WebSession::Stage::closing);
  e.s->socket_closed(e.now);
  EXPECT_EQ(e.s->stage(), WebSession::Stage::ended);
  // The reason is the one set by busy(). The caller's leaving afterwards does not replace it.
  EXPECT_EQ(e.s->end_reason(), "busy");
  // The same refusal answered with 1000, a code the framing does know: here the answering close
  // alone ends the call, with no socket_closed().
  Engine normal;
  normal.send(upgrade_request());
  normal.s->busy("busy", normal.now);
  normal.drain();
  normal.send(frame(frame_of(8, ws_test::close_payload(1000))));
  EXPECT_EQ(normal.s->stage(), WebSession::Stage::ended) << "a close it knows ends it at once";
}

// An address the throttle refuses: its one line, then the policy's close.
TEST(WebFrames, ARefusedAddressIsToldInAFrameThenClosedAsAPolicyViolation) {
  Engine e;
  e.send(upgrade_request());
  // Runs the same course as busy(), with its own close code, 1008, and its own end reason.
  e.s->refuse("\r\nToo many failed logons.\r\n", e.now);
  e.drain();
  std::vector<ws_test::Frame> got = e.got();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].payload, "\r\nToo many failed logons.\r\n");
  EXPECT_EQ(ws_test::close_code(got[1]), 1008);
  e.send(frame(frame_of(8, ws_test::close_payload(1008))));
  e.s->socket_closed(e.now);
  EXPECT_EQ(e.s->stage(), WebSession::Stage::ended);
  EXPECT_EQ(e.s->end_reason(), "throttled");
}

TEST(WebFrames, TheHostsHangUpSendsItsLastWordsThenClosesAndLingersForTheCallersClose) {
  Engine e;
  e.send(upgrade_request());
  e.host("Goodbye!\r\n");
  // What the host wrote before this call goes out ahead of the close. A write after it takes 0
  // bytes, as checked below.
  e.s->hang_up(e.now);
  e.drain();
  std::vector<ws_test::Frame> got = e.got();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].payload, "Goodbye!\r\n");
  EXPECT_EQ(ws_test::close_code(got[1]), 1000);
  EXPECT_EQ(e.s->write(reinterpret_cast<const std::uint8_t*>("x"), 1), 0u);
  // What the caller still types is no one's.
  e.send(frame(frame_of(1, "late")));
  EXPECT_EQ(e.host_reads(), "");
  EXPECT_EQ(e.s->stage(), WebSession::Stage::closing);
  // The caller never answers the close, so only the clock can end this call: one tick at linger_ms
  // after the hang-up does it.
  e.now += WebSessionOptions{}.linger_ms;
  e.s->tick(e.now);
  EXPECT_EQ(e.s->stage(), WebSession::Stage::ended);
  EXPECT_EQ(e.s->end_reason(), "hung up");
}

// Fills the session while the host reads nothing, then reads it empty, to show that the caller is
// held back and that no byte is lost or out of order.
TEST(WebFrames, TheHostsRoomHoldsBackTheCallersFramesUntilItReads) {
  Engine e;
  e.send(upgrade_request());
  std::string sent;
  for (int i = 0; i < 40; ++i) {
    // The letter changes with each chunk, so a lost or swapped chunk shows in the comparison.
    std::string chunk(1000, static_cast<char>('a' + i % 26));
    sent += chunk;
    // A masked frame of 1000 bytes has 8 bytes of header, so 10 leaves a little to spare. On this
    // break the last chunk is already in "sent" but never went out.
    if (e.s->room_for_input() < chunk.size() + 10) break;
    e.send(frame(frame_of(2, chunk)));
  }
  // The room may be overrun by one message at most, here 1000 bytes.
  EXPECT_LE(e.s->held_for_host(), WebSession::kHostRoom + 1000);
  std::string got;
  // The count of passes keeps a stuck session from hanging the test; it is also what ends the loop
  // when the last chunk was never sent. The tick after each read lets the session take up frames
  // it had held back.
  for (int i = 0; i < 100 && got.size() < sent.size(); ++i) {
    got += e.host_reads();
    e.s->tick(e.now);
  }
  // Compared as a prefix, since "sent" may be one chunk longer than what was handed over.
  EXPECT_EQ(got, sent.substr(0, got.size()));
  // More than the host's room came out, so frames held back at first did follow once the host had
  // read.
  EXPECT_GT(got.size(), WebSession::kHostRoom);
}

}  // namespace
