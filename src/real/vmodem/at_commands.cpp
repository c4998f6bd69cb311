// The AT commands: one table row per command, each row a small function on
// the modem record. A line runs left to right; the first bad command ends it
// with ERROR, and what ran before it stays done, as on a Hayes modem.

#include <array>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/dos_text.h"
#include "real/vmodem/at_modem.h"

namespace {

struct Exec {
  AtModem& m;
  std::string_view s;
  std::size_t pos;
  std::int64_t now;
  AtOutput& out;
  AtResult final_result = AtResult::ok;
  bool stop = false;  // the rest of the line is not for us (A, D, O, Z)
};

bool at_digit(const Exec& e) { return e.pos < e.s.size() && e.s[e.pos] >= '0' && e.s[e.pos] <= '9'; }

// Reads an optional decimal argument. More than five digits is an error, so
// no number ever overflows.
bool parse_number(Exec& e, int* value, bool* present = nullptr) {
  int v = 0;
  int digits = 0;
  while (at_digit(e)) {
    if (++digits > 5) return false;
    v = v * 10 + (e.s[e.pos++] - '0');
  }
  *value = v;
  if (present) *present = digits > 0;
  return true;
}

void info_line(Exec& e, const std::string& text) { at_format_text(at_format(e.m), text, e.out.to_host); }

std::string three_digits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", v);
  return buf;
}

void hang_up(Exec& e) {
  if (!e.m.call_up) return;
  e.out.events.push_back(AtEvent{AtEvent::Kind::hang_up, {}});
  e.m.call_up = false;
  e.m.mode = AtMode::command;
}

// Commands that take an optional number up to max.
using NumberFn = bool (*)(Exec&, int);

bool cmd_echo(Exec& e, int v) {
  e.m.p.echo = v == 1;
  return true;
}
bool cmd_quiet(Exec& e, int v) {
  e.m.p.quiet = v == 1;
  return true;
}
bool cmd_verbose(Exec& e, int v) {
  e.m.p.verbose = v == 1;
  return true;
}
bool cmd_level(Exec& e, int v) {
  e.m.p.level = static_cast<std::uint8_t>(v);
  return true;
}
bool cmd_dcd(Exec& e, int v) {
  e.m.p.dcd_mode = static_cast<std::uint8_t>(v);
  return true;
}
bool cmd_dtr(Exec& e, int v) {
  e.m.p.dtr_mode = static_cast<std::uint8_t>(v);
  return true;
}
bool cmd_accepted(Exec&, int) { return true; }  // speaker, flow control and the like

bool cmd_answer(Exec& e, int) {
  if (e.m.call_up) return false;
  e.out.events.push_back(AtEvent{AtEvent::Kind::answer, {}});
  e.m.mode = AtMode::waiting;
  e.final_result = AtResult::none;
  e.stop = true;
  return true;
}

bool cmd_hook(Exec& e, int v) {
  if (v == 0) hang_up(e);
  return true;
}

bool cmd_online(Exec& e, int) {
  e.stop = true;
  if (!e.m.call_up) {
    e.final_result = AtResult::no_carrier;
    return true;
  }
  e.m.mode = AtMode::online;
  e.m.last_data_ms = e.now;
  e.m.plus_count = 0;
  e.final_result = AtResult::connect;
  return true;
}

bool cmd_info(Exec& e, int v) {
  switch (v) {
    case 0: info_line(e, "Corvalen Plus virtual modem"); return true;
    case 1: info_line(e, CORVALEN_VERSION); return true;
    case 2: info_line(e, "OK"); return true;
    default: return false;
  }
}

bool cmd_reset(Exec& e, int) {
  hang_up(e);
  e.m.p = AtProfile{};
  e.m.selected_register = 0;
  e.stop = true;
  return true;
}

bool cmd_factory(Exec& e, int) {
  e.m.p = AtProfile{};
  e.m.selected_register = 0;
  return true;
}

bool cmd_view(Exec& e, int) {
  const AtProfile& p = e.m.p;
  char flags[64];
  std::snprintf(flags, sizeof flags, "E%d Q%d V%d X%d &C%d &D%d", p.echo, p.quiet, p.verbose, p.level,
                p.dcd_mode, p.dtr_mode);
  info_line(e, flags);
  std::string regs;
  for (int i = 0; i < kAtRegisterCount; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "S%02d:%03d", i, p.s[static_cast<std::size_t>(i)]);
    regs += buf;
    if (i % 8 == 7 || i == kAtRegisterCount - 1) {
      info_line(e, regs);
      regs.clear();
    } else {
      regs += ' ';
    }
  }
  return true;
}

// After a register number: "=value", "?" or nothing (select it).
bool register_access(Exec& e, int reg) {
  if (reg < 0 || reg >= kAtRegisterCount) return false;
  e.m.selected_register = static_cast<std::uint8_t>(reg);
  if (e.pos < e.s.size() && e.s[e.pos] == '=') {
    ++e.pos;
    int v = 0;
    if (!parse_number(e, &v) || v > 255) return false;
    e.m.p.s[static_cast<std::size_t>(reg)] = static_cast<std::uint8_t>(v);
  } else if (e.pos < e.s.size() && e.s[e.pos] == '?') {
    ++e.pos;
    info_line(e, three_digits(e.m.p.s[static_cast<std::size_t>(reg)]));
  }
  return true;
}

using ParseFn = bool (*)(Exec&);

bool cmd_register(Exec& e) {
  int reg = 0;
  bool present = false;
  if (!parse_number(e, &reg, &present)) return false;
  return register_access(e, present ? reg : e.m.selected_register);
}

bool cmd_selected(Exec& e) {
  --e.pos;  // "=" or "?" on the selected register
  return register_access(e, e.m.selected_register);
}

// D takes the rest of the line, as much as the dial string holds; blanks do
// not count.
bool cmd_dial(Exec& e) {
  if (e.m.call_up) return false;
  AtEvent ev{AtEvent::Kind::dial, {}};
  for (; e.pos < e.s.size(); ++e.pos)
    if (e.s[e.pos] != ' ') ev.dial.append_cut(e.s.substr(e.pos, 1));
  e.out.events.push_back(ev);
  e.m.mode = AtMode::waiting;
  e.final_result = AtResult::none;
  e.stop = true;
  return true;
}

bool cmd_extended(Exec& e) {
  if (e.pos >= e.s.size() || !std::isalpha(static_cast<unsigned char>(e.s[e.pos]))) return false;
  ++e.pos;
  int v = 0;
  return parse_number(e, &v) && v <= 255;
}

struct AtCommand {
  const char* name;
  int max_arg;        // largest number NumberFn takes
  NumberFn number;    // commands with an optional number
  ParseFn parse;      // commands that read their own arguments
};

// Settings of a real modem that mean nothing on a TCP line (speaker,
// flow control, line profile) are taken and ignored, so a sysop's init
// string from a real modem works unchanged.
constexpr AtCommand kCommands[] = {
    {"A", 0, cmd_answer, nullptr},
    {"B", 1, cmd_accepted, nullptr},
    {"C", 1, cmd_accepted, nullptr},
    {"D", 0, nullptr, cmd_dial},
    {"E", 1, cmd_echo, nullptr},
    {"H", 1, cmd_hook, nullptr},
    {"I", 9, cmd_info, nullptr},
    {"L", 3, cmd_accepted, nullptr},
    {"M", 3, cmd_accepted, nullptr},
    {"N", 1, cmd_accepted, nullptr},
    {"O", 1, cmd_online, nullptr},
    {"P", 0, cmd_accepted, nullptr},
    {"Q", 1, cmd_quiet, nullptr},
    {"S", 0, nullptr, cmd_register},
    {"T", 0, cmd_accepted, nullptr},
    {"V", 1, cmd_verbose, nullptr},
    {"W", 2, cmd_accepted, nullptr},
    {"X", 4, cmd_level, nullptr},
    {"Z", 1, cmd_reset, nullptr},
    {"=", 0, nullptr, cmd_selected},
    {"?", 0, nullptr, cmd_selected},
    {"&A", 3, cmd_accepted, nullptr},
    {"&B", 2, cmd_accepted, nullptr},
    {"&C", 1, cmd_dcd, nullptr},
    {"&D", 3, cmd_dtr, nullptr},
    {"&F", 2, cmd_factory, nullptr},
    {"&G", 2, cmd_accepted, nullptr},
    {"&H", 3, cmd_accepted, nullptr},
    {"&I", 5, cmd_accepted, nullptr},
    {"&K", 6, cmd_accepted, nullptr},
    {"&M", 5, cmd_accepted, nullptr},
    {"&N", 20, cmd_accepted, nullptr},
    {"&Q", 9, cmd_accepted, nullptr},
    {"&R", 2, cmd_accepted, nullptr},
    {"&S", 1, cmd_accepted, nullptr},
    {"&T", 8, cmd_accepted, nullptr},
    {"&V", 0, cmd_view, nullptr},
    {"&W", 1, cmd_accepted, nullptr},
    {"&Y", 4, cmd_accepted, nullptr},
    // Error correction and compression (\N3, %C1 and the like).
    {"\\", 0, nullptr, cmd_extended},
    {"%", 0, nullptr, cmd_extended},
};

const AtCommand* find_command(std::string_view name) {
  for (const AtCommand& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

bool run_one(Exec& e) {
  char name[3] = {ascii_upper(e.s[e.pos++]), 0, 0};
  if (name[0] == '&') {
    if (e.pos >= e.s.size()) return false;
    name[1] = ascii_upper(e.s[e.pos++]);
  }
  const AtCommand* c = find_command(name);
  if (!c) return false;
  if (c->parse) return c->parse(e);
  int v = 0;
  if (!parse_number(e, &v) || v > c->max_arg) return false;
  return c->number(e, v);
}

}  // namespace

void at_execute(AtModem& m, std::string_view line, std::int64_t now, AtOutput& out) {
  Exec e{m, line, 0, now, out};
  while (!e.stop) {
    while (e.pos < e.s.size() && e.s[e.pos] == ' ') ++e.pos;
    if (e.pos >= e.s.size()) break;
    if (!run_one(e)) {
      e.final_result = AtResult::error;
      break;
    }
  }
  at_report(m, e.final_result, out);
}
