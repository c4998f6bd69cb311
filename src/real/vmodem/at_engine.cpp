// The byte side of the command engine: collecting command lines in command
// mode, passing data and spotting +++ online, and what the line reports.

#include "base/dos_text.h"
#include "real/vmodem/at_modem.h"

#include <cstring>

namespace {

// One unit of S12 (a fiftieth of a second) of slack, so a pause the host
// measured on a coarser clock still counts as the full guard time.
constexpr std::int64_t kGuardSlackMs = 20;

std::int64_t guard_ms(const AtModem& m) { return std::int64_t{m.p.s[kSGuardTime]} * 20; }

bool quiet_since(const AtModem& m, std::int64_t since, std::int64_t now) {
  std::int64_t g = guard_ms(m);
  return g == 0 || now - since + kGuardSlackMs >= g;
}

// The escape characters held back, to the far end after all.
void release_pluses(AtModem& m, AtOutput& out) {
  if (m.plus_count == 0) return;
  out.to_peer.append(static_cast<std::size_t>(m.plus_count), static_cast<char>(m.p.s[kSEscapeChar]));
  m.plus_count = 0;
}

// Online: bytes go to the far end. Three escape characters with the guard
// time before and after (and less than it between them) return to command
// mode, which at_tick completes. Escape characters after a guard time of
// quiet are held back until that is decided: an escape never reaches the
// far end; otherwise they go out in order, before whatever follows them, at
// most one guard time after the last of them.
void online_byte(AtModem& m, std::uint8_t b, std::int64_t now, AtOutput& out) {
  std::uint8_t esc = m.p.s[kSEscapeChar];
  if (esc <= 127 && b == esc) {
    if (m.plus_count > 0 && m.plus_count < 3 && (guard_ms(m) == 0 || now - m.plus_ms < guard_ms(m))) {
      ++m.plus_count;
      m.plus_ms = m.last_data_ms = now;
      return;
    }
    bool starts = m.plus_count == 0 && quiet_since(m, m.last_data_ms, now);
    release_pluses(m, out);
    if (starts) {
      m.plus_count = 1;
      m.plus_ms = m.last_data_ms = now;
      return;
    }
  } else {
    release_pluses(m, out);
  }
  out.to_peer.push_back(static_cast<char>(b));
  m.last_data_ms = now;
}

void command_byte(AtModem& m, std::uint8_t b, std::int64_t now, AtOutput& out) {
  char up = ascii_upper(static_cast<char>(b));
  switch (m.line_state) {
    case AtLineState::idle:
      if (up == 'A') m.line_state = AtLineState::saw_a;
      return;
    case AtLineState::saw_a:
      if (up == 'T') {
        m.line_state = AtLineState::collecting;
        m.line.clear();
        m.line_overflow = false;
      } else if (b == '/') {
        m.line_state = AtLineState::idle;
        at_execute(m, m.last_line.view(), now, out);
      } else if (up != 'A') {
        m.line_state = AtLineState::idle;
      }
      return;
    case AtLineState::collecting:
      if (b == m.p.s[kSCr]) {
        m.line_state = AtLineState::idle;
        if (m.line_overflow) {
          at_report(m, AtResult::error, out);
        } else {
          m.last_line = m.line;
          at_execute(m, m.line.view(), now, out);
        }
      } else if (b == m.p.s[kSBackspace]) {
        if (!m.line.empty()) m.line.truncate(m.line.size() - 1);
      } else if (b >= 32 && b != 127) {
        if (!m.line.push_back(static_cast<char>(b))) m.line_overflow = true;
      }
      return;
  }
}

void back_to_command_mode(AtModem& m) {
  m.mode = AtMode::command;
  m.call_up = false;
  m.plus_count = 0;
  m.line_state = AtLineState::idle;
  m.p.s[kSRingCount] = 0;
}

}  // namespace

void at_init(AtModem& m) { m = AtModem{}; }

AtFormat at_format(const AtModem& m) {
  return AtFormat{m.p.verbose, m.p.level, static_cast<char>(m.p.s[kSCr]), static_cast<char>(m.p.s[kSLf])};
}

void at_release_held(AtModem& m, AtOutput& out) {
  out.to_host += m.held_result.view();
  m.held_result.clear();
}

void at_report(AtModem& m, AtResult result, AtOutput& out) {
  at_release_held(m, out);
  if (m.p.quiet || result == AtResult::none) return;
  at_format_result(at_format(m), result, m.connect_speed, out.to_host);
}

std::size_t at_from_host(AtModem& m, const std::uint8_t* p, std::size_t n, std::int64_t now,
                         AtOutput& out) {
  // The host is talking to us: it has seen the carrier, and the echo must
  // not overtake the result.
  if (n > 0) at_release_held(m, out);
  // What the guard time decided before these bytes came, whether or not
  // the line gave us a turn at the time.
  at_tick(m, now, out);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = p[i];
    switch (m.mode) {
      case AtMode::online:
        if (m.plus_count == 0) {
          // No escape under way: everything up to the next escape character
          // is data, and goes on as one run.
          const std::uint8_t esc = m.p.s[kSEscapeChar];
          const void* hit = esc <= 127 ? std::memchr(p + i, esc, n - i) : nullptr;
          const std::size_t end = hit != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p) : n;
          if (end > i) {
            out.to_peer.append(reinterpret_cast<const char*>(p + i), end - i);
            m.last_data_ms = now;
            i = end - 1;
            break;
          }
        }
        online_byte(m, b, now, out);
        break;
      case AtMode::waiting:
        // Any key but the line feed of a CR LF ends a call being made.
        if (b == m.p.s[kSLf] || b == 0) break;
        out.events.push_back(AtEvent{AtEvent::Kind::hang_up, {}});
        at_call_ended(m, AtResult::no_carrier, out);
        break;
      case AtMode::command:
        if (m.p.echo) out.to_host.push_back(static_cast<char>(b));
        command_byte(m, b, now, out);
        if (m.mode == AtMode::waiting) return i + 1;
        break;
    }
  }
  return n;
}

void at_tick(AtModem& m, std::int64_t now, AtOutput& out) {
  if (m.mode != AtMode::online || m.plus_count == 0) return;
  if (m.plus_count < 3) {
    // No third one can come in time: they were data.
    if (guard_ms(m) == 0 || now - m.plus_ms >= guard_ms(m)) release_pluses(m, out);
    return;
  }
  if (quiet_since(m, m.plus_ms, now)) {
    m.mode = AtMode::command;
    m.plus_count = 0;  // the escape itself is not passed on
    m.line_state = AtLineState::idle;
    at_report(m, AtResult::ok, out);
  }
}

std::int64_t at_next_wakeup_ms(const AtModem& m) {
  if (m.mode != AtMode::online || m.plus_count == 0) return -1;
  if (m.plus_count < 3) return m.plus_ms + guard_ms(m);
  std::int64_t at = m.plus_ms + guard_ms(m) - kGuardSlackMs;
  return at > m.plus_ms ? at : m.plus_ms;
}

void at_ring(AtModem& m, AtOutput& out) {
  if (m.p.s[kSRingCount] < 255) ++m.p.s[kSRingCount];
  at_report(m, AtResult::ring, out);
  std::uint8_t want = m.p.s[kSRingsToAnswer];
  if (want > 0 && m.p.s[kSRingCount] >= want && m.mode == AtMode::command && !m.call_up) {
    out.events.push_back(AtEvent{AtEvent::Kind::answer, {}});
    m.mode = AtMode::waiting;
  }
}

void at_rings_stopped(AtModem& m) { m.p.s[kSRingCount] = 0; }

void at_far_end_ringing(AtModem& m, AtOutput& out) {
  if (m.mode == AtMode::waiting) at_report(m, AtResult::ringing, out);
}

void at_connected(AtModem& m, std::int32_t speed, std::int64_t now, AtOutput& out) {
  m.mode = AtMode::online;
  m.call_up = true;
  m.connect_speed = speed;
  m.last_data_ms = now;
  m.plus_count = 0;
  m.p.s[kSRingCount] = 0;
  at_report(m, AtResult::connect, out);
}

void at_call_ended(AtModem& m, AtResult result, AtOutput& out) {
  bool carrier_was_up = at_carrier(m);
  back_to_command_mode(m);
  if (!carrier_was_up || at_carrier(m)) {
    at_report(m, result, out);
    return;
  }
  AtOutput later;
  at_report(m, result, later);
  (void)m.held_result.assign(later.to_host);  // one or two result lines: far below 32 characters
}

void at_dtr_dropped(AtModem& m, AtOutput& out) {
  if (!m.call_up && m.mode != AtMode::waiting) return;
  switch (m.p.dtr_mode) {
    case 0:
      return;
    case 1:
      if (m.mode == AtMode::online) {
        release_pluses(m, out);
        m.mode = AtMode::command;
        m.plus_count = 0;
        m.line_state = AtLineState::idle;
        at_report(m, AtResult::ok, out);
        return;
      }
      if (m.mode != AtMode::waiting) return;
      break;  // a call being made is dropped as with &D2
    default:
      break;
  }
  if (m.mode == AtMode::online) release_pluses(m, out);  // they go before the goodbye
  out.events.push_back(AtEvent{AtEvent::Kind::hang_up, {}});
  if (m.p.dtr_mode == 3) m.p = AtProfile{};
  // The host hung up itself: nothing it reads is at stake, so no waiting.
  back_to_command_mode(m);
  at_report(m, AtResult::no_carrier, out);
}

bool at_carrier(const AtModem& m) { return m.p.dcd_mode == 0 || m.call_up; }
