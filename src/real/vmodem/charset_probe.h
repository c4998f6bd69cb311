#pragma once
// Which character set the caller's terminal speaks, asked of the terminal
// itself: from the start of its line, a zero-width space (three bytes in
// UTF-8) and a request for the cursor's position. A UTF-8 terminal draws
// nothing for the three bytes and answers column 1 (column 2 where it gives
// the character a column of its own); an 8-bit terminal draws three
// characters and answers column 4. No answer within kCharsetProbeMs is
// "no_answer", and the character set given for the door is kept
// (call_charset.h). The request goes at the
// start of the call, on the caller's empty line, and ends by blanking what
// an 8-bit terminal, or one that knows no ANSI at all, drew of it.
//
// The answer never reaches the host: it is taken out of what the caller
// sends, also when it comes late, until kCharsetProbeWatchMs after the
// start (a logon prompt that got "[1;1R" typed into it would be the
// caller's to clear). What else the caller sends before the verdict is kept
// and given out with the verdict, in order, as it came: the driver reads it
// by the verdict. Bytes and the time in, bytes and the verdict out; the
// driver sends the request untranslated and holds the host's text until
// the verdict.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The longest the host's text waits for the answer.
inline constexpr std::int64_t kCharsetProbeMs = 1000;
// Until when a late answer is still taken out, from the start.
inline constexpr std::int64_t kCharsetProbeWatchMs = 5000;

enum class CharsetVerdict : std::uint8_t { waiting, utf8, eight_bit, no_answer };

struct CharsetProbe {
  CharsetVerdict verdict = CharsetVerdict::waiting;
  std::int64_t answer_by_ms = 0;
  std::int64_t watch_until_ms = 0;
  bool answered = false;
  std::string reply;  // what may be the answer, so far
  std::string typed;  // the caller's other bytes before the verdict
};

// The bytes to send the caller, as they are.
std::string_view charset_probe_request();
// The request went at time now.
void charset_probe_start(CharsetProbe& p, std::int64_t now);
// The caller's bytes at time now. What is not the answer goes to `out`
// once there is a verdict (what came before it first); until then it is
// kept.
void charset_probe_from_caller(CharsetProbe& p, const std::uint8_t* data, std::size_t n, std::int64_t now,
                               std::string& out);
// Time passed: the time-out's verdict, or the end of the watch for a late
// answer (what was held as its start goes to `out`).
void charset_probe_tick(CharsetProbe& p, std::int64_t now, std::string& out);
// When charset_probe_tick next has something to do; -1 none.
std::int64_t charset_probe_next_wakeup_ms(const CharsetProbe& p);
