#include "real/vmodem/telnet_engine.h"

// libtelnet.h needs these first.
#include <cstdarg>
#include <cstddef>
#include <libtelnet.h>

#include <algorithm>
#include <cstring>

namespace {

const telnet_telopt_t kAnsweringOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

const telnet_telopt_t kCallingOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// Data for the far end with each IAC doubled, as libtelnet's telnet_send puts
// it (we never compress what we send): the runs between IACs in one piece.
void put_escaped(const char* s, std::size_t n, std::string& to_peer) {
  while (n > 0) {
    const void* iac = std::memchr(s, 0xFF, n);
    if (iac == nullptr) {
      to_peer.append(s, n);
      return;
    }
    const std::size_t run = static_cast<std::size_t>(static_cast<const char*>(iac) - s) + 1;
    to_peer.append(s, run);
    to_peer.push_back('\xff');
    s += run;
    n -= run;
  }
}

}  // namespace

TelnetEngine::TelnetEngine(TelnetRole role) : role_(role) {
  t_ = telnet_init(role == TelnetRole::answering ? kAnsweringOptions : kCallingOptions,
                   &TelnetEngine::on_event, 0, this);
  if (!t_) dropped_ = true;
}

TelnetEngine::~TelnetEngine() {
  if (t_) telnet_free(t_);
}

void TelnetEngine::on_event(telnet_t*, telnet_event_t* ev, void* self) {
  static_cast<TelnetEngine*>(self)->event(*ev);
}

void TelnetEngine::event(telnet_event_t& ev) {
  switch (ev.type) {
    case TELNET_EV_SEND:
      if (to_peer_) to_peer_->append(ev.data.buffer, ev.data.size);
      break;
    case TELNET_EV_DATA:
      if (!dropped_) data_from_peer(ev.data.buffer, ev.data.size);
      break;
    case TELNET_EV_WILL:
      if (ev.neg.telopt == TELNET_TELOPT_BINARY) peer_binary_ = true;
      break;
    case TELNET_EV_WONT:
      if (ev.neg.telopt == TELNET_TELOPT_BINARY) peer_binary_ = false;
      break;
    case TELNET_EV_DO:
      if (ev.neg.telopt == TELNET_TELOPT_BINARY) local_binary_ = true;
      break;
    case TELNET_EV_DONT:
      if (ev.neg.telopt == TELNET_TELOPT_BINARY) local_binary_ = false;
      break;
    case TELNET_EV_COMPRESS:
    case TELNET_EV_ERROR:
      // libtelnet would go on inflating our input; nothing after this point
      // can be trusted, so the call is over.
      dropped_ = true;
      break;
    default:
      break;  // commands, subnegotiations and warnings change nothing here
  }
}

void TelnetEngine::data_from_peer(const char* p, std::size_t n) {
  if (peer_binary_) {
    cr_pending_ = false;
    to_host_->append(p, n);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    char c = p[i];
    if (cr_pending_) {
      cr_pending_ = false;
      if (c == '\n' || c == '\0') continue;
    }
    if (c == '\r') cr_pending_ = true;
    to_host_->push_back(c);
  }
}

void TelnetEngine::start(std::string& to_peer) {
  if (dropped_) return;
  to_peer_ = &to_peer;
  if (role_ == TelnetRole::answering) {
    telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(t_, TELNET_DO, TELNET_TELOPT_BINARY);
  } else {
    telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(t_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(t_, TELNET_DO, TELNET_TELOPT_SGA);
  }
  to_peer_ = nullptr;
}

void TelnetEngine::receive(const std::uint8_t* p, std::size_t n, std::string& to_host,
                           std::string& to_peer) {
  if (dropped_ || n == 0) return;
  to_host_ = &to_host;
  to_peer_ = &to_peer;
  std::size_t i = 0;
  while (i < n && !dropped_) {
    std::size_t end = n;
    if (peer_binary_ && scan_.state == TelnetScan::State::data) {
      // Binary data up to the next IAC reaches the host as it came: what the
      // parser would hand over, without going through it byte by byte.
      const void* iac = std::memchr(p + i, 0xFF, n - i);
      const std::size_t run = iac != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(iac) - p) : n;
      if (run > i) {
        cr_pending_ = false;
        to_host.append(reinterpret_cast<const char*>(p + i), run - i);
        i = run;
        continue;
      }
      // A doubled IAC is one data byte, and both the parser and its shadow
      // are back in plain data after it.
      if (i + 1 < n && p[i + 1] == 0xFF) {
        cr_pending_ = false;
        to_host.push_back('\xff');
        i += 2;
        continue;
      }
    }
    // The IAC and what follows it go through the parser, a little at a time
    // while the data is binary, until it is back in plain data.
    if (peer_binary_) end = std::min(n, i + 2);
    parse(p + i, end - i);
    i = end;
  }
  to_host_ = nullptr;
  to_peer_ = nullptr;
  if (scanned_.capacity() > 64 * 1024) std::vector<std::uint8_t>().swap(scanned_);
}

void TelnetEngine::parse(const std::uint8_t* p, std::size_t n) {
  scanned_.resize(n + 1);
  std::size_t m = telnet_scan(scan_, p, n, scanned_.data());
  telnet_recv(t_, reinterpret_cast<const char*>(scanned_.data()), m);
}

void TelnetEngine::send(const std::uint8_t* p, std::size_t n, std::string& to_peer) {
  if (dropped_ || n == 0) return;
  const char* s = reinterpret_cast<const char*>(p);
  if (cr_held_ != CrHeld::no) {
    // Written before: it goes by the network's rule whatever we may send now.
    cr_held_ = CrHeld::no;
    to_peer.append(s[0] == '\n' ? "\r" : "\r\0", s[0] == '\n' ? 1 : 2);
  }
  if (local_binary_) {
    put_escaped(s, n, to_peer);
  } else {
    std::size_t from = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (s[i] != '\r') continue;
      if (i + 1 == n) {
        // Whether an LF follows, the next write tells.
        put_escaped(s + from, i - from, to_peer);
        cr_held_ = CrHeld::this_turn;
        from = n;
        break;
      }
      if (s[i + 1] == '\n') continue;
      put_escaped(s + from, i + 1 - from, to_peer);
      to_peer.push_back('\0');
      from = i + 1;
    }
    if (from < n) put_escaped(s + from, n - from, to_peer);
  }
}

void TelnetEngine::end_of_turn(std::string& to_peer) {
  if (cr_held_ == CrHeld::this_turn) {
    cr_held_ = CrHeld::since_last_turn;
  } else if (cr_held_ == CrHeld::since_last_turn) {
    flush(to_peer);
  }
}

void TelnetEngine::flush(std::string& to_peer) {
  if (cr_held_ == CrHeld::no) return;
  cr_held_ = CrHeld::no;
  if (dropped_) return;
  to_peer.append("\r\0", 2);
}
