#include "comm/line_echo.h"

#include <algorithm>
#include <cstring>

namespace {

// How far back a run may start, and fall behind what was sent: more than a
// modem's echo ever lags, even behind a page of text.
constexpr std::size_t kKeep = 8192;
constexpr int kOwnLineEnds = 2;
// A window is a CR LF and the bytes after it; it is whole 14 bytes after
// the LF.
constexpr std::uint16_t kWholeBit = 1u << (kEchoWindow - 2);
constexpr std::uint16_t kWholeMask = (kWholeBit << 1) - 1;

std::uint64_t sent_begin(const LineEcho& e) { return e.sent_end - e.sent.size(); }

char sent_at(const LineEcho& e, std::uint64_t i) { return e.sent[static_cast<std::size_t>(i - sent_begin(e))]; }

// The most places a run follows at once.
constexpr std::size_t kMostPlaces = 32;

void end_run(LineEcho& e) {
  e.next.clear();
  e.own = false;
  e.line_ends = 0;
  e.outside = 0;
  e.line_end_ages = 0;
}

void own_when_sure(LineEcho& e) {
  if (e.line_ends >= kOwnLineEnds || e.next.back() >= e.reading) e.own = true;
}

// Every place the window was sent, before the reading input began, starts
// a run.
void try_start_run(LineEcho& e, const char* window) {
  const std::uint64_t end = std::min(e.reading, e.sent_end);
  const std::uint64_t begin = std::max(sent_begin(e), end > kKeep ? end - kKeep : 0);
  // Every window begins with CR LF: the 8 bytes after it tell most places
  // apart at one look.
  std::uint64_t key;
  std::memcpy(&key, window + 2, sizeof key);
  auto c = std::lower_bound(e.sent_line_ends.begin(), e.sent_line_ends.end(), begin);
  for (; c != e.sent_line_ends.end() && *c + kEchoWindow <= end && e.next.size() < kMostPlaces; ++c) {
    const char* at = e.sent.data() + (*c - sent_begin(e));
    std::uint64_t there;
    std::memcpy(&there, at + 2, sizeof there);
    if (there == key && std::memcmp(at, window, kEchoWindow) == 0) e.next.push_back(*c + kEchoWindow);
  }
  if (e.next.empty()) return;
  e.line_ends = 0;
  for (std::size_t i = 1; i < kEchoWindow; ++i) {
    if (window[i - 1] == '\r' && window[i] == '\n') ++e.line_ends;
  }
  own_when_sure(e);
}

// The places of the run that the byte follows, each one on; false when
// there are none.
bool follow(LineEcho& e, std::uint8_t b) {
  std::size_t alive = 0;
  for (std::uint64_t at : e.next) {
    if (at >= sent_begin(e) && at < e.sent_end && static_cast<std::uint8_t>(sent_at(e, at)) == b) e.next[alive++] = at + 1;
  }
  e.next.resize(alive);
  return alive > 0;
}

// The last 16 bytes received outside the run: the last of those kept in
// this delivery, after what the carry holds of earlier ones.
void window_of(const LineEcho& e, const std::uint8_t* kept_bytes, std::size_t kept, char* window) {
  const std::size_t here = std::min(kept, kEchoWindow);
  const std::size_t earlier = kEchoWindow - here;
  std::memcpy(window, e.carry.data() + e.carry.size() - earlier, earlier);
  std::memcpy(window + earlier, kept_bytes + kept - here, here);
}

// What the next delivery's window may need of this one.
void keep_carry(LineEcho& e, const std::uint8_t* kept_bytes, std::size_t kept) {
  const std::size_t here = std::min(kept, e.carry.size());
  std::memmove(e.carry.data(), e.carry.data() + here, e.carry.size() - here);
  std::memcpy(e.carry.data() + e.carry.size() - here, kept_bytes + kept - here, here);
}

}  // namespace

void line_echo_sent(LineEcho& e, const std::uint8_t* bytes, std::size_t n) {
  if (n == 0 || e.paused) return;
  const std::uint64_t from = e.sent_end;
  e.sent.append(reinterpret_cast<const char*>(bytes), n);
  e.sent_end += n;
  for (std::uint64_t at = from; at < e.sent_end;) {
    const char* s = e.sent.data() + (at - sent_begin(e));
    const void* lf = std::memchr(s, '\n', static_cast<std::size_t>(e.sent_end - at));
    if (lf == nullptr) break;
    at += static_cast<std::uint64_t>(static_cast<const char*>(lf) - s);
    if (at > sent_begin(e) && sent_at(e, at - 1) == '\r') e.sent_line_ends.push_back(at - 1);
    ++at;
  }
  if (e.sent.size() > 2 * kKeep) {
    e.sent.erase(0, e.sent.size() - kKeep);
    const auto gone = std::lower_bound(e.sent_line_ends.begin(), e.sent_line_ends.end(), sent_begin(e));
    e.sent_line_ends.erase(e.sent_line_ends.begin(), gone);
  }
}

void line_echo_reading(LineEcho& e, std::uint64_t sent_by_then) { e.reading = sent_by_then; }

std::size_t line_echo_take(LineEcho& e, std::uint8_t* bytes, std::size_t n) {
  // Before any input began nothing is looked for.
  if (n == 0 || (e.reading == 0 && e.next.empty())) return n;
  std::size_t kept = 0;
  std::size_t i = 0;
  while (i < n) {
    if (!e.next.empty()) {
      const std::uint8_t b = bytes[i];
      if (follow(e, b)) {
        // Input until the run is known for the host's own.
        if (!e.own) bytes[kept++] = b;
        if (b == '\n' && e.last == '\r') ++e.line_ends;
        e.last = static_cast<char>(b);
        if (!e.own) own_when_sure(e);
        ++i;
        continue;
      }
      end_run(e);
    }
    if (e.line_end_ages == 0) {
      // No window to finish: what comes before the next LF is input as it is.
      const void* lf = std::memchr(bytes + i, '\n', n - i);
      const std::size_t stop = lf != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - bytes) : n;
      if (stop > i) {
        if (kept != i) std::memmove(bytes + kept, bytes + i, stop - i);
        kept += stop - i;
        e.outside += stop - i;
        e.last = static_cast<char>(bytes[kept - 1]);
        i = stop;
        if (i == n) break;
      }
    }
    const char b = static_cast<char>(bytes[i++]);
    bytes[kept++] = static_cast<std::uint8_t>(b);
    ++e.outside;
    const bool line_end = b == '\n' && e.last == '\r' && e.outside >= 2;
    e.line_end_ages = static_cast<std::uint16_t>(((e.line_end_ages << 1) | (line_end ? 1 : 0)) & kWholeMask);
    e.last = b;
    if ((e.line_end_ages & kWholeBit) != 0 && e.outside >= kEchoWindow && e.reading != 0) {
      char window[kEchoWindow];
      window_of(e, bytes, kept, window);
      try_start_run(e, window);
    }
  }
  keep_carry(e, bytes, kept);
  return kept;
}

void line_echo_forget(LineEcho& e) { e = LineEcho{}; }
