#pragma once
// The caller's character set on one call of the virtual modem. The call
// takes it from the door it came by (DoorCharset): code page 437 as the
// host speaks it, UTF-8, or asked of the caller's terminal (charset_probe.h),
// the door's own choice kept when the terminal does not answer. A call the
// modem dialed is another host of this kind and never translates.
//
// While asking, the host's text waits (at most kCharsetProbeMs), so that
// nothing of it reaches the caller in the wrong character set. While a
// transfer or a program has the line (transparent), every byte passes as it
// is, both ways; the question, if still open, is settled first as
// unanswered.
//
// Bytes and the time in, bytes for the caller (to be sent as they are, the
// door's own layer still to come) and for the host out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "real/vmodem/charset.h"
#include "real/vmodem/charset_probe.h"

// What a door gives its calls.
struct DoorCharset {
  bool utf8 = false;    // UTF-8, else code page 437 as it is
  bool detect = false;  // ask the terminal; `utf8` is kept when it does not answer
};

// The name of the setting as the command line and the record of calls write
// it: "cp437", "utf8" or "detect".
std::string_view door_charset_name(const DoorCharset& d);
// "cp437", "utf8" or "detect" (any case) for a door whose own choice is
// door_default_utf8 (what detect keeps without an answer); false when it is
// none of them.
bool parse_door_charset(std::string_view text, bool door_default_utf8, DoorCharset* d);

struct CallCharset {
  DoorCharset door;
  CharsetLine line;           // the translation, on while the call speaks UTF-8
  bool utf8 = false;          // what the call speaks, once known
  bool transparent = false;   // a transfer or a program has the line
  bool probing = false;       // the probe still looks at the caller's bytes
  CharsetProbe probe;
  CharsetVerdict verdict = CharsetVerdict::waiting;  // the probe's, once it gave one
  std::string held_for_caller;  // the host's text while the terminal is asked
  std::string scratch;          // the caller's bytes between the probe and the translation
  bool verdict_to_note = false; // a verdict came that the record has not had yet
};

// A call begins on `door` at now; what the caller's terminal is sent first
// (the probe's request) goes to `to_caller`.
void call_charset_begin(CallCharset& c, const DoorCharset& door, std::int64_t now, std::string& to_caller);
// The host's bytes, as the caller is to get them.
void call_charset_to_caller(CallCharset& c, const std::uint8_t* p, std::size_t n, std::string& to_caller);
// The caller's bytes at now, as the host is to get them; a verdict releases
// the host's held text to `to_caller`.
void call_charset_from_caller(CallCharset& c, const std::uint8_t* p, std::size_t n, std::int64_t now,
                              std::string& to_host, std::string& to_caller);
// Time passed: the probe's time-out, a held start of a character dropped.
void call_charset_tick(CallCharset& c, std::int64_t now, std::string& to_host, std::string& to_caller);
// When call_charset_tick next has something to do; -1 none.
std::int64_t call_charset_next_wakeup_ms(const CallCharset& c);
// A transfer or a program takes the line (on) or gives it back (off).
void call_charset_set_transparent(CallCharset& c, bool on, std::int64_t now, std::string& to_host,
                                  std::string& to_caller);
// Whether the bytes of a direction pass as they are just now: the byte
// path then needs no copy of them.
inline bool call_charset_passes_to_caller(const CallCharset& c) {
  return !c.line.translating && !(c.probing && c.probe.verdict == CharsetVerdict::waiting);
}
inline bool call_charset_passes_from_caller(const CallCharset& c) {
  return !c.line.translating && !c.probing && c.line.held_count == 0;
}
// The host's bytes waiting for the verdict.
inline std::size_t call_charset_held(const CallCharset& c) { return c.held_for_caller.size(); }
// The verdict's line for the record of calls, once ("detected charset=utf8
// answer=utf8"); empty when there is none to write.
std::string call_charset_take_verdict(CallCharset& c);
