#include "real/vmodem/charset_probe.h"

namespace {

// The answer: ESC [ row ; column R, each number of a few digits.
constexpr std::size_t kNumberDigits = 4;

enum class Reply : std::uint8_t { no, maybe, whole };

// What `r` is of an answer.
Reply reply_so_far(const std::string& r) {
  if (r.empty() || r[0] != '\x1b') return Reply::no;
  if (r.size() == 1) return Reply::maybe;
  if (r[1] != '[') return Reply::no;
  int field = 0;  // 0 the row, 1 the column
  std::size_t digits = 0;
  for (std::size_t i = 2; i < r.size(); ++i) {
    const char c = r[i];
    if (c >= '0' && c <= '9') {
      if (++digits > kNumberDigits) return Reply::no;
    } else if (c == ';' && field == 0 && digits > 0) {
      field = 1;
      digits = 0;
    } else if (c == 'R' && field == 1 && digits > 0 && i + 1 == r.size()) {
      return Reply::whole;
    } else {
      return Reply::no;
    }
  }
  return Reply::maybe;
}

int answered_column(const std::string& r) { return std::stoi(r.substr(r.find(';') + 1)); }

void pass(CharsetProbe& p, const std::string& bytes, std::string& out) {
  (p.verdict == CharsetVerdict::waiting ? p.typed : out) += bytes;
}

void decide(CharsetProbe& p, CharsetVerdict v, std::string& out) {
  p.verdict = v;
  out += p.typed;
  p.typed.clear();
}

bool watching(const CharsetProbe& p, std::int64_t now) { return !p.answered && now < p.watch_until_ms; }

void take(CharsetProbe& p, char b, std::string& out) {
  std::string r = p.reply + b;
  switch (reply_so_far(r)) {
    case Reply::whole:
      p.answered = true;
      p.reply.clear();
      if (p.verdict == CharsetVerdict::waiting) {
        decide(p, answered_column(r) <= 2 ? CharsetVerdict::utf8 : CharsetVerdict::eight_bit, out);
      }
      return;
    case Reply::maybe:
      p.reply = std::move(r);
      return;
    case Reply::no:
      break;
  }
  // Not the answer: what was held passes, and b may begin one.
  pass(p, p.reply, out);
  p.reply.clear();
  if (b == '\x1b') {
    p.reply = b;
  } else {
    pass(p, std::string(1, b), out);
  }
}

}  // namespace

std::string_view charset_probe_request() {
  // CR to the line's start, the zero-width space, where is the cursor,
  // then blanks over what a terminal may have drawn: three glyphs, or those
  // and "<ESC>[6n" on one without ANSI.
  return "\r\xE2\x80\x8B\x1b[6n\r       \r";
}

void charset_probe_start(CharsetProbe& p, std::int64_t now) {
  p = CharsetProbe{};
  p.answer_by_ms = now + kCharsetProbeMs;
  p.watch_until_ms = now + kCharsetProbeWatchMs;
}

void charset_probe_from_caller(CharsetProbe& p, const std::uint8_t* data, std::size_t n, std::int64_t now,
                               std::string& out) {
  charset_probe_tick(p, now, out);
  std::size_t i = 0;
  for (; i < n && watching(p, now); ++i) take(p, static_cast<char>(data[i]), out);
  // The answer came (or the watch is over): the rest passes as it is.
  out.append(reinterpret_cast<const char*>(data + i), n - i);
}

void charset_probe_tick(CharsetProbe& p, std::int64_t now, std::string& out) {
  if (p.verdict == CharsetVerdict::waiting && now >= p.answer_by_ms) decide(p, CharsetVerdict::no_answer, out);
  if (!watching(p, now) && !p.reply.empty()) {
    out += p.reply;
    p.reply.clear();
  }
}

std::int64_t charset_probe_next_wakeup_ms(const CharsetProbe& p) {
  if (p.verdict == CharsetVerdict::waiting) return p.answer_by_ms;
  if (!p.reply.empty()) return p.watch_until_ms;
  return -1;
}
