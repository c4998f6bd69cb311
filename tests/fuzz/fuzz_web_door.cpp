// The web door against whatever a caller may send: the request's head
// (the first byte chooses raw bytes from the start), or an upgrade and then
// arbitrary bytes for the frame decoder, or well-formed frames cut at
// random places, beside the host's writes, hang-up and busy line and the
// passing of time. Whatever comes, neither side holds more than its room,
// what a page answers is one response, and once the caller is gone the
// session ends. Well-formed frames reach the host exactly as sent.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "real/web/web_session.h"
#include "real/web/ws_test_frames.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const WebPages& pages() {
  static WebPages p = [] {
    WebPages pp;
    pp.add("index.html", WebPage{"text/html; charset=utf-8", "<p>page</p>"});
    return pp;
  }();
  return p;
}

struct Run {
  std::int64_t now = 1000;
  WebDoorRules rules{{"https://bbs.example.org"}, {"127.0.0.1"}};
  WebSession s{pages(), rules, "127.0.0.1:4000", WebSessionOptions{}, now};
  std::string wire, host_got;

  void give(const std::string& bytes) {
    std::size_t done = 0;
    // What the session has no room for stays with the caller.
    for (int i = 0; i < 64 && done < bytes.size() && s.room_for_input() > 0; ++i) {
      std::size_t n = std::min(bytes.size() - done, s.room_for_input());
      s.receive(reinterpret_cast<const std::uint8_t*>(bytes.data()) + done, n, now);
      done += n;
      settle();
    }
  }
  void settle() {
    for (int i = 0; i < 8; ++i) {
      if (s.wire_size()) {
        wire.append(reinterpret_cast<const char*>(s.wire()), s.wire_size());
        s.wire_sent(s.wire_size());
      }
      std::uint8_t buf[4096];
      while (std::size_t n = s.read(buf, sizeof buf)) host_got.append(reinterpret_cast<char*>(buf), n);
      s.tick(now);
    }
    check(s.held_for_host() <= WebSession::kHostRoom + WebSession::kMessageRoom);
    check(s.held_for_caller() <= WebSession::kPeerRoom);
    check(s.wire_size() <= WebSession::kWireRoom + WebSession::kMessageRoom);
    std::int64_t due = s.next_wakeup_ms();
    check(s.stage() == WebSession::Stage::ended ? due == -1 : true);
  }
};

void host_steps(Run& r, FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0: {
      std::string d = in.ConsumeRandomLengthString(4096);
      r.s.write(reinterpret_cast<const std::uint8_t*>(d.data()), d.size());
      break;
    }
    case 1:
      r.s.hang_up(r.now);
      break;
    case 2:
      r.s.busy("busy", r.now);
      break;
    case 3:
      r.now += in.ConsumeIntegralInRange(0, 40000);
      break;
    case 4:
      r.s.refuse("refused", r.now);
      break;
    default:
      break;
  }
  r.settle();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Run r;
  const int mode = in.ConsumeIntegralInRange(0, 2);
  if (mode > 0) {
    r.give(ws_test::upgrade_request());
    check(r.s.stage() == WebSession::Stage::open);
  }
  std::string sent;  // mode 2: the payloads of the well-formed frames
  while (in.remaining_bytes() > 0 && r.s.stage() != WebSession::Stage::ended) {
    if (mode == 2) {
      // Well-formed frames, given in pieces cut anywhere.
      std::string frames;
      for (int i = 0, n = in.ConsumeIntegralInRange(1, 4); i < n; ++i) {
        ws_test::FrameParts f;
        f.opcode = in.ConsumeBool() ? 2 : 9;
        f.payload = in.ConsumeRandomLengthString(f.opcode == 9 ? 125 : 3000);
        if (f.opcode == 2) sent += f.payload;
        frames += ws_test::frame(f);
      }
      while (!frames.empty()) {
        std::size_t cut = in.ConsumeIntegralInRange<std::size_t>(1, frames.size());
        r.give(frames.substr(0, cut));
        frames.erase(0, cut);
      }
      r.settle();
      check(r.s.stage() == WebSession::Stage::open);
      check(r.host_got == sent);
      continue;
    }
    r.give(in.ConsumeRandomLengthString(8192));
    if (in.ConsumeBool()) host_steps(r, in);
  }
  const bool answered = r.s.http_status() != 0;
  if (answered && r.s.http_status() != 101) {
    // One response, whole, and nothing behind it.
    std::size_t head = r.wire.find("\r\n\r\n");
    check(head != std::string::npos && r.wire.compare(0, 9, "HTTP/1.1 ") == 0);
  }
  r.s.socket_closed(r.now);
  check(r.s.stage() == WebSession::Stage::ended);
  return 0;
}
