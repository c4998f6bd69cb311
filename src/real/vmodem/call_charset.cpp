/*
 * Carries both directions of a call through the character set translation, with the probe in front
 * of it while the terminal is being asked. call_charset_begin resets everything and comes first.
 * The caller's bytes then go through the probe into scratch and through the translation to the
 * host, while the host's bytes gather in held_for_caller until a verdict. Bytes from the caller or
 * a tick can bring that verdict, and both then settle the character set, pass scratch on and drop
 * the probe once it is done.
 */
#include "real/vmodem/call_charset.h"

#include "base/dos_text.h"
#include "base/record_fields.h"

namespace {

std::string_view answer_name(CharsetVerdict v) {
  switch (v) {
    case CharsetVerdict::utf8: return "utf8";
    case CharsetVerdict::eight_bit: return "8bit";
    case CharsetVerdict::no_answer:
    case CharsetVerdict::waiting: break;
  }
  return "none";
}

// The verdict is in: the call speaks what it says (the door's choice
// without an answer), and the host's text that waited goes.
void settle(CallCharset& c, std::string& to_caller) {
  const CharsetVerdict v = c.probe.verdict;
  // An eight_bit verdict overrules the door: on a door whose own choice is UTF-8 the call still
  // ends up as code page 437. Only no_answer falls back on that choice.
  c.utf8 = v == CharsetVerdict::utf8 || (v == CharsetVerdict::no_answer && c.door.utf8);
  std::string none;
  // Must come before the held text is sent, which would otherwise go out under the setting from
  // before the verdict.
  charset_set_translating(c.line, c.utf8 && !c.transparent, none);
  charset_to_caller(c.line, reinterpret_cast<const std::uint8_t*>(c.held_for_caller.data()),
                    c.held_for_caller.size(), to_caller);
  // The swap lets go of the buffer itself, as nothing more is held on this call after its verdict.
  std::string().swap(c.held_for_caller);
  c.verdict = v;
  c.verdict_to_note = true;
}

// What the probe let through, translated for the host.
void pass_to_host(CallCharset& c, std::int64_t now, std::string& to_host) {
  charset_from_caller(c.line, reinterpret_cast<const std::uint8_t*>(c.scratch.data()), c.scratch.size(), now,
                      to_host);
  // Other steps append to scratch, so bytes left in it would reach the host twice.
  c.scratch.clear();
}

// After its verdict the probe only takes a late answer out, until its
// watch ends or the answer came.
void end_probe_when_done(CallCharset& c, std::int64_t now) {
  // A reply still being gathered keeps the probe past the end of its watch, because the reset
  // below would lose those bytes.
  if (c.probe.verdict == CharsetVerdict::waiting || !c.probe.reply.empty()) return;
  if (c.probe.answered || now >= c.probe.watch_until_ms) {
    c.probing = false;
    c.probe = CharsetProbe{};
  }
}

}  // namespace

std::string_view door_charset_name(const DoorCharset& d) {
  if (d.detect) return "detect";
  return d.utf8 ? "utf8" : "cp437";
}

bool parse_door_charset(std::string_view text, bool door_default_utf8, DoorCharset* d) {
  if (equal_folded(text, "detect")) {
    *d = DoorCharset{door_default_utf8, true};
  } else if (equal_folded(text, "utf8") || equal_folded(text, "utf-8")) {
    *d = DoorCharset{true, false};
  } else if (equal_folded(text, "cp437")) {
    *d = DoorCharset{false, false};
  } else {
    // *d is left as it was when the text is not recognised.
    return false;
  }
  return true;
}

void call_charset_begin(CallCharset& c, const DoorCharset& door, std::int64_t now, std::string& to_caller) {
  c = CallCharset{};
  c.door = door;
  c.utf8 = door.utf8;
  if (door.detect) {
    c.probing = true;
    charset_probe_start(c.probe, now);
    to_caller += charset_probe_request();
    // Translation is not chosen yet: settle does that with the verdict.
    return;
  }
  std::string none;
  charset_set_translating(c.line, door.utf8, none);
}

void call_charset_to_caller(CallCharset& c, const std::uint8_t* p, std::size_t n, std::string& to_caller) {
  // probing alone is not enough to hold text, as the probe stays on after its verdict to catch a
  // late answer.
  if (c.probing && c.probe.verdict == CharsetVerdict::waiting) {
    c.held_for_caller.append(reinterpret_cast<const char*>(p), n);
    return;
  }
  charset_to_caller(c.line, p, n, to_caller);
}

void call_charset_from_caller(CallCharset& c, const std::uint8_t* p, std::size_t n, std::int64_t now,
                              std::string& to_host, std::string& to_caller) {
  if (!c.probing) {
    charset_from_caller(c.line, p, n, now, to_host);
    return;
  }
  // Taken before the probe runs, so that settle happens once, on the change from waiting to a
  // verdict, and not for each later block.
  const bool waiting = c.probe.verdict == CharsetVerdict::waiting;
  charset_probe_from_caller(c.probe, p, n, now, c.scratch);
  if (waiting && c.probe.verdict != CharsetVerdict::waiting) settle(c, to_caller);
  // Comes after settle, so that bytes let through along with the verdict are already translated by
  // it.
  pass_to_host(c, now, to_host);
  end_probe_when_done(c, now);
}

void call_charset_tick(CallCharset& c, std::int64_t now, std::string& to_host, std::string& to_caller) {
  if (c.probing) {
    const bool waiting = c.probe.verdict == CharsetVerdict::waiting;
    charset_probe_tick(c.probe, now, c.scratch);
    if (waiting && c.probe.verdict != CharsetVerdict::waiting) settle(c, to_caller);
    pass_to_host(c, now, to_host);
    end_probe_when_done(c, now);
  }
  charset_tick(c.line, now);
}

std::int64_t call_charset_next_wakeup_ms(const CallCharset& c) {
  std::int64_t at = charset_next_wakeup_ms(c.line);
  if (c.probing) {
    const std::int64_t p = charset_probe_next_wakeup_ms(c.probe);
    // -1 stands for no time and must not win as the smaller one: -1 and 500 give 500, while 300
    // and 500 give 300.
    if (p >= 0 && (at < 0 || p < at)) at = p;
  }
  return at;
}

void call_charset_set_transparent(CallCharset& c, bool on, std::int64_t now, std::string& to_host,
                                  std::string& to_caller) {
  if (on && c.probing) {
    // A program's bytes are not the terminal's answer: the question is
    // settled as unanswered, and whatever was held as its start is the
    // caller's.
    if (c.probe.verdict == CharsetVerdict::waiting) {
      // settle reads the verdict, so it is set first. c.transparent still has its old value here,
      // so the host's held text goes out in the call's character set and not raw.
      c.probe.verdict = CharsetVerdict::no_answer;
      c.scratch += c.probe.typed;
      settle(c, to_caller);
    }
    // What the probe holds has to be saved before the reset below, the typed bytes ahead of the
    // reply.
    c.scratch += c.probe.reply;
    c.probing = false;
    c.probe = CharsetProbe{};
    pass_to_host(c, now, to_host);
  }
  c.transparent = on;
  // Switching off brings back the translation the call had, since c.utf8 is not touched by
  // transparency.
  charset_set_translating(c.line, c.utf8 && !on, to_host);
}

std::string call_charset_take_verdict(CallCharset& c) {
  // Only settle sets the flag, so a call on a door that does not ask gives no line. A UTF-8 door
  // whose terminal stayed silent gives charset=utf8 with answer=none.
  if (!c.verdict_to_note) return "";
  c.verdict_to_note = false;
  return "detected" + record_field("charset", c.utf8 ? "utf8" : "cp437") +
         record_field("answer", answer_name(c.verdict));
}
