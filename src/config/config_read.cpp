#include "config/config_read.h"

#include <fmt/format.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/dos_text.h"
#include "comm/timers.h"
#include "config/config_keywords.h"
#include "config/config_reader.h"
#include "config/personal_dirs.h"
#include "config/pinned_dirs.h"
#include "dos/dosfs.h"
#include "machine/machine.h"
#include "state/abort_message.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

constexpr std::string_view kConfigFileName = "CORVALEN.CFG";

enum class Read { kFirst, kBoth };

using Handler = void (*)(ConfigReader& r, int column, std::int16_t HostSettings::*field, std::int16_t outside);

struct Keyword {
  std::string_view text;
  Read read;
  Handler handler;
  std::int16_t HostSettings::*field = nullptr;  // the setting of a level or flag keyword
  std::int16_t outside = 0;                  // a level outside 0..10 becomes this
};

std::int16_t number_from(const ConfigReader& r, int column) {
  ConfigLine rest;
  config_rest_of_line(rest, r.line, column);
  return config_short(rest);
}

// A modem command: the string value followed by CR. A value of white space
// only (an empty "RESET:" line) means no command at all.
template <std::size_t N>
void modem_string(ConfigReader& r, int column, BoundedText<N>& field) {
  ConfigLine value = r.line;
  config_string_value(value, static_cast<int>(N + 1), column);
  field.clear();
  for (char c : value.view()) {
    if (!config_is_space(c)) {
      // The value holds at most N - 1 characters, so both fit.
      (void)field.assign(value.view());
      (void)field.push_back('\r');
      break;
    }
  }
}

// "EVENT:" and "TIMEOUT:": HHMM at the start of the rest of the line.
bool exit_time(const ConfigReader& r, int column, std::int16_t* hour, std::int16_t* minute) {
  ConfigLine rest;
  config_rest_of_line(rest, r.line, column);
  if (rest.size() < 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!config_is_digit(rest[i])) return false;
  }
  *hour = static_cast<std::int16_t>((rest[0] - '0') * 10 + (rest[1] - '0'));
  *minute = static_cast<std::int16_t>((rest[2] - '0') * 10 + (rest[3] - '0'));
  return *hour <= 23 && *minute <= 59;
}

// What is wrong with an exit time that exit_time refused.
void why_exit_time(ConfigReader& r, int column, std::string_view example) {
  if (r.blank_at(column)) {
    r.why("a blank after the colon");
    return;
  }
  bool digits = true;
  for (int i = 0; i < 4; ++i) digits = digits && config_is_digit(r.line[column + i]);
  if (digits) {
    r.why("hours are 00 to 23 and minutes 00 to 59");
  } else {
    r.why(fmt::format("four digits, hours and minutes, as {}", example));
  }
}

// Only one exit time may be given, once.
bool second_exit_time(ConfigReader& r) {
  if (r.hs.settings.event_mode == 0) return false;
  r.set_error();
  r.hs.settings.event_mode = -1;
  r.second_exit_at = r.at;
  r.why("a second EVENT: or TIMEOUT: line; only one of them may be given, once");
  return true;
}

void on_debug(ConfigReader& r, int, std::int16_t HostSettings::*, std::int16_t) { r.hs.settings.debug = 1; }

void on_port(ConfigReader& r, int column, std::int16_t HostSettings::*, std::int16_t) {
  std::int16_t port = number_from(r, column);
  if (port < 1 || port > 4) {
    r.why("the port is 1 to 4, as PORT:1");
    // The final checks report it too, unless a good line came before.
    r.fail_stop("Invalid COM Port");
    return;
  }
  r.hs.settings.com_port = port;
  r.port_seen = true;
}

void on_irq(ConfigReader& r, int column, std::int16_t HostSettings::*, std::int16_t) {
  std::int16_t irq = number_from(r, column);
  if (irq == 2 || irq == 3 || irq == 4 || irq == 5 || irq == 7) {
    r.hs.settings.irq_vector = static_cast<std::int16_t>(irq + 8);
  } else {
    r.why("the interrupt is 2, 3, 4, 5 or 7");
    r.fail_stop("Illegal Interrupt specified.");
  }
}

void on_baud(ConfigReader& r, int column, std::int16_t HostSettings::*, std::int16_t) {
  static constexpr std::array<std::int32_t, 11> kSpeeds = {300,   1200,  2400,  4800,  7200,  9600,
                                                           14400, 19200, 38400, 57600, 115200};
  std::string token;
  int next = config_next_token(column, r.line, token, 6, 1);
  std::int32_t speed = config_number(token);
  bool known = false;
  for (std::int32_t s : kSpeeds) known = known || s == speed;
  if (known) {
    r.hs.settings.baud_rate = speed;
    r.baud_seen = true;
  } else {
    if (r.blank_at(column)) {
      r.why("a blank after the colon: the speed follows it directly, as BAUD:38400");
    } else {
      r.why("the speed is 300, 1200, 2400, 4800, 7200, 9600, 14400, 19200, 38400, 57600 or 115200");
    }
    // The final checks report it too, unless a good line came before.
    r.fail_stop("Invalid Baud Rate");
  }
  // The second token lands over the first in the same buffer.
  config_next_token(next, r.line, token, 8, 1);
  if (starts_with_folded(token, "LOCK")) r.hs.settings.baud_locked = 1;
}

void on_ringback(ConfigReader& r, int column, std::int16_t HostSettings::*, std::int16_t) {
  r.hs.settings.ringback = is_yes(r.line[column]) ? 1 : 0;
  r.ringback_seen = true;
}

// "FAX:" and "ISDN:" can only switch their mode on.
void on_flag_on(ConfigReader& r, int column, std::int16_t HostSettings::*field, std::int16_t) {
  if (is_yes(r.line[column])) r.hs.settings.*field = 1;
}

void on_flag(ConfigReader& r, int column, std::int16_t HostSettings::*field, std::int16_t) {
  r.hs.settings.*field = is_yes(r.line[column]) ? 1 : 0;
}

void on_init(ConfigReader& r, int column, std::int16_t HostSettings::*, std::int16_t) {
  modem_string(r, column, r.hs.settings.modem_init);
  r.init_seen = true;
}

void on_reset(ConfigReader& r, int column, std::int16_t HostSettings::*, std::int16_t) {
  modem_string(r, column, r.hs.settings.modem_reset);
}

void on_hangup(ConfigReader& r, int column, std::int16_t HostSettings::*, std::int16_t) {
  modem_string(r, column, r.hs.settings.modem_hangup);
  r.hs.settings.hangup_defined = 1;
}

void on_level(ConfigReader& r, int column, std::int16_t HostSettings::*field, std::int16_t outside) {
  std::int16_t level = number_from(r, column);
  r.hs.settings.*field = (level >= 0 && level <= 10) ? level : outside;
}

void on_chdir(ConfigReader& r, int column, std::int16_t HostSettings::*field, std::int16_t outside) {
  on_level(r, column, field, outside);
  r.chdir_seen = true;
}

void on_event(ConfigReader& r, int column, std::int16_t HostSettings::*, std::int16_t) {
  if (second_exit_time(r)) return;
  r.exit_time_at = r.at;
  std::int16_t hour = 0, minute = 0;
  if (exit_time(r, column, &hour, &minute)) {
    r.hs.settings.event_hour = hour;
    r.hs.settings.event_minute = minute;
  } else {
    r.hs.settings.event_hour = -2;
    why_exit_time(r, column, "EVENT:0400");
  }
  r.hs.settings.event_mode = 1;
}

void on_timeout(ConfigReader& r, int column, std::int16_t HostSettings::*, std::int16_t) {
  if (second_exit_time(r)) return;
  r.exit_time_at = r.at;
  std::int16_t hours = 0, minutes = 0;
  if (!exit_time(r, column, &hours, &minutes)) {
    r.hs.settings.event_hour = -2;
    why_exit_time(r, column, "TIMEOUT:0130");
    return;
  }
  HostState& hs = r.hs;
  hs.settings.event_mode = 1;
  clock_mark(hs);
  int minute = minutes + hs.mark_minute;
  int carry = 0;
  if (minute > 59) {
    minute -= 60;
    carry = 1;
  }
  int hour = hours + carry + hs.mark_hour;
  if (hour > 23) hour -= 24;
  hs.settings.event_hour = static_cast<std::int16_t>(hour);
  hs.settings.event_minute = static_cast<std::int16_t>(minute);
}

void on_start(ConfigReader& r, int column, std::int16_t HostSettings::*, std::int16_t) {
  std::string value;
  for (std::size_t i = static_cast<std::size_t>(column); i < r.line.size(); ++i) {
    auto c = static_cast<unsigned char>(r.line[i]);
    if (c < 32 || c > 126) break;
    value.push_back(static_cast<char>(c));
  }
  HostState& hs = r.hs;
  if (value.size() > hs.settings.startup_dir.capacity) {
    // Counts as given, so that this message is the one reported.
    r.start_seen = true;
    r.why(fmt::format("the path has {} characters, at most {}", value.size(), hs.settings.startup_dir.capacity));
    r.fail_stop("Path too long in START:");
    return;
  }
  if (value.size() >= 2 && value[1] == ':') {
    // Only a line that counts names the directory start-up enters.
    r.start_seen = true;
    (void)hs.settings.startup_dir.assign(value);  // it fits: measured above
  } else if (r.blank_at(column)) {
    r.why("a blank after the colon");
  } else {
    r.why("not a full path with drive letter, as START:C:\\FILES");
  }
}

void on_log(ConfigReader& r, int column, std::int16_t HostSettings::*, std::int16_t) {
  char c = r.line[column];
  if (is_yes(c)) {
    r.hs.settings.log_mode = 1;
  } else if (c == 'V' || c == 'v') {
    r.hs.settings.log_mode = 2;
  } else {
    r.hs.settings.log_mode = 0;
  }
}

void on_noprime(ConfigReader& r, int, std::int16_t HostSettings::*, std::int16_t) { r.hs.settings.tx_prime = 0; }

void on_call_debug(ConfigReader& r, int, std::int16_t HostSettings::*, std::int16_t) { r.hs.settings.call_debug = 1; }

void on_personal(ConfigReader& r, int column, std::int16_t HostSettings::*, std::int16_t) {
  PathValue v = config_path_value(r.line, column);
  if (!v.has_comma) {
    r.why("no comma between the path and the level");
    r.fail_stop("Missing comma in PERSONAL:");
    return;
  }
  HostState& hs = r.hs;
  if (v.level >= 0 && v.level <= 10) hs.settings.personal_level = v.level;
  hs.settings.personal_root.clear();
  if (v.path.size() < 2 || v.path[1] != ':') return;  // personal directories off
  // Room for a backslash and an 8-character mail name within 63 characters.
  // A root that is refused stays empty, so no longer path is ever built on it.
  if (v.path.size() > 54) {
    r.why(fmt::format("the path has {} characters, at most 54", v.path.size()));
    r.fail("Personal Directory path too long.");
    return;
  }
  (void)hs.settings.personal_root.assign(v.path);  // at most 54 characters, checked above
}

void on_upload_dir(ConfigReader& r, int column, std::int16_t HostSettings::*, std::int16_t) {
  PathValue v = config_path_value(r.line, column);
  if (!v.has_comma) {
    r.why("no comma between the path and the level");
    r.fail_stop("Missing comma in UPLOAD_DIR:");
    return;
  }
  HostState& hs = r.hs;
  if (v.path.size() > decltype(hs.settings.upload_dir)::capacity) {
    r.why(fmt::format("the path has {} characters, at most {}", v.path.size(), hs.settings.upload_dir.capacity));
    r.fail_stop("Path too long in UPLOAD_DIR:");
    return;
  }
  (void)hs.settings.upload_dir.assign(v.path);  // its length is checked above
  hs.settings.upload_dir_level = (v.level >= 0 && v.level <= 10) ? v.level : 0;
  hs.settings.upload_dir_set = 1;
}

void on_access(ConfigReader& r, int column, std::int16_t HostSettings::*, std::int16_t) {
  config_access_line(r, column);
}
void on_external(ConfigReader& r, int column, std::int16_t HostSettings::*, std::int16_t) {
  config_external_line(r, column);
}
void on_user(ConfigReader& r, int column, std::int16_t HostSettings::*, std::int16_t) { config_user_line(r, column); }
void on_call(ConfigReader& r, int column, std::int16_t HostSettings::*, std::int16_t) { config_call_line(r, column); }
void on_send(ConfigReader& r, int column, std::int16_t HostSettings::*, std::int16_t) {
  config_transfer_line(r, column, 0);
}
void on_receive(ConfigReader& r, int column, std::int16_t HostSettings::*, std::int16_t) {
  config_transfer_line(r, column, 1);
}

// In the order in which they are tested. The value column is the length of
// the keyword.
const Keyword kKeywords[] = {
    {"DBUG", Read::kFirst, on_debug},
    {"PORT:", Read::kFirst, on_port},
    {"IRQ:", Read::kFirst, on_irq},
    {"BAUD:", Read::kFirst, on_baud},
    {"RINGBACK:", Read::kFirst, on_ringback},
    {"FAX:", Read::kFirst, on_flag_on, &HostSettings::fax_modem},
    {"ISDN:", Read::kFirst, on_flag_on, &HostSettings::isdn},
    {"INIT:", Read::kFirst, on_init},
    {"RESET:", Read::kFirst, on_reset},
    {"HANGUP:", Read::kFirst, on_hangup},
    {"BOOT:", Read::kFirst, on_level, &HostSettings::boot_level, 11},
    {"OVERWRITE:", Read::kFirst, on_level, &HostSettings::overwrite_level, 11},
    {"SYSOP:", Read::kFirst, on_level, &HostSettings::sysop_level, 11},
    {"VIEW:", Read::kFirst, on_level, &HostSettings::view_level, 11},
    {"UPLOAD:", Read::kFirst, on_level, &HostSettings::upload_level, 0},
    {"CHAT:", Read::kFirst, on_flag, &HostSettings::chat_enabled},
    {"SHELL:", Read::kFirst, on_level, &HostSettings::shell_level, 11},
    {"TYPE:", Read::kFirst, on_level, &HostSettings::type_level, 0},
    {"EVENT:", Read::kBoth, on_event},
    {"START:", Read::kFirst, on_start},
    {"CHDIR:", Read::kFirst, on_chdir, &HostSettings::chdir_level, 11},
    {"ACCESS:", Read::kBoth, on_access},
    {"EXTERNAL:", Read::kFirst, on_external},
    {"USER:", Read::kBoth, on_user},
    {"CARRIER:", Read::kFirst, on_flag, &HostSettings::carrier_watch},
    {"LOG:", Read::kBoth, on_log},
    {"DOWNLOAD:", Read::kFirst, on_level, &HostSettings::download_level, 0},
    {"PRIVATE:", Read::kFirst, on_level, &HostSettings::private_level, 0},
    {"PUBLIC:", Read::kFirst, on_level, &HostSettings::public_level, 0},
    {"NOPRIME", Read::kFirst, on_noprime},
    {"PERSONAL:", Read::kBoth, on_personal},
    {"UPLOAD_DIR:", Read::kBoth, on_upload_dir},
    {"CALLDBUG", Read::kFirst, on_call_debug},
    {"TIMEOUT:", Read::kBoth, on_timeout},
    {"CALL:", Read::kBoth, on_call},
    {"SEND:", Read::kBoth, on_send},
    {"RECEIVE:", Read::kBoth, on_receive},
};

const Keyword* keyword_of(std::string_view line) {
  for (const Keyword& k : kKeywords) {
    // No line matches two keywords; the first match is the only one.
    if (starts_with_folded(line, k.text)) return &k;
  }
  return nullptr;
}

// For --check: the rest of a long line, and a line of no keyword, which the
// reader passes over in silence.
void note_odd_piece(ConfigReader& r, bool known) {
  std::vector<ConfigOddLine>& odd = r.report->odd_lines;
  if (r.piece_continues) {
    bool said = !odd.empty() && odd.back().line == r.at.line && odd.back().kind == ConfigOddLine::Kind::kLong;
    bool empty = true;
    for (char c : r.line.view()) empty = empty && config_is_space(c);
    // The rest of a long comment matters only when it reads as a keyword line.
    if (!said && !empty && (!r.line_is_comment || known)) {
      odd.push_back({r.at.line, ConfigOddLine::Kind::kLong, {}, {}});
    }
    return;
  }
  ConfigOddLine o;
  if (!known && config_odd_line(r.line, &o)) {
    o.line = r.at.line;
    odd.push_back(o);
  }
}

void dispatch_line(ConfigReader& r) {
  const Keyword* k = keyword_of(r.line);
  if (r.report != nullptr) note_odd_piece(r, k != nullptr);
  if (k == nullptr) return;
  r.at.keyword = k->text;
  if (r.report != nullptr) r.report->last_line[k->text] = r.at.line;
  if (k->read == Read::kBoth || r.first_read == 1) {
    k->handler(r, static_cast<int>(k->text.size()), k->field, k->outside);
  }
}

// For --check: what the line just read did wrong, if anything.
void note_line(ConfigReader& r) {
  if (r.line_failed && r.stop) r.stopped_at = r.at;
  if (r.line_failed || !r.line_why.empty()) {
    r.report->notes.push_back(
        {r.at, r.line_message, r.line_why, r.line_failed, r.line_failed && r.stop, r.line_after_earlier});
  }
  r.line_failed = false;
  r.line_after_earlier = false;
  r.line_message.clear();
  r.line_why.clear();
}

int line_of(const ConfigReader& r, std::string_view keyword) {
  return r.report != nullptr ? r.report->line_of(keyword) : 0;
}

// A check for a keyword that was not read is about its last line, when one
// was read but refused; else about the line whose problem stopped the
// reading before it came.
void fail_missing(ConfigReader& r, std::string_view text, std::string_view keyword) {
  std::string why;
  ConfigLineRef ref;
  if (int line = line_of(r, keyword); line != 0) {
    ref = {line, keyword};
  } else if (r.stopped_at.line != 0) {
    ref = r.stopped_at;
  } else {
    why = fmt::format("no {} line was read", keyword);
  }
  r.fail_about(text, ref, why);
}

// Two accounts with the same mail name, compared without case; the last
// such pair is reported.
void check_mail_names(ConfigReader& r) {
  HostState& hs = r.hs;
  for (int i = 0; i < hs.tables.user_count; ++i) {
    for (int j = i + 1; j < hs.tables.user_count; ++j) {
      if (!equal_folded(hs.tables.users[i].mail_name, hs.tables.users[j].mail_name)) continue;
      ConfigLineRef ref;
      std::string why;
      if (r.report != nullptr && static_cast<std::size_t>(j) < r.report->accounts.size()) {
        ref = {r.report->accounts[j].line, "USER:"};
        why = fmt::format("mail name {}, as for the account on line {} (case does not count)",
                          hs.tables.users[j].mail_name.view(), r.report->accounts[i].line);
      }
      r.fail_about("Error in user mailfile names: User #" + std::to_string(i + 1) + " and User #" +
                       std::to_string(j + 1),
                   ref, why);
    }
  }
}

// The chain of the start-up read: the first condition that holds decides.
void final_checks(ConfigReader& r) {
  HostState& hs = r.hs;
  if (!r.file_seen) {
    std::string where = hs.boot_dir.str();
    if (auto host = hs.machine->fs->host_path(hs.boot_dir.view())) where += " (" + *host + ")";
    r.fail_about("Unable to find " + std::string(kConfigFileName), {}, "none in the boot directory " + where);
  } else if (!r.port_seen) {
    fail_missing(r, "Invalid COM Port", "PORT:");
  } else if (!r.baud_seen) {
    fail_missing(r, "Invalid Baud Rate", "BAUD:");
  } else if (!r.init_seen && hs.settings.isdn == 0) {
    fail_missing(r, "Missing Modem Initialization string", "INIT:");
  } else if (!r.user_seen) {
    fail_missing(r, "No Users Defined", "USER:");
  } else if (!r.start_seen) {
    fail_missing(r, "No Start-Up directory assigned", "START:");
  } else if (hs.settings.event_hour == -2) {
    r.fail_about("Error in Event time", r.exit_time_at);
  } else if (hs.settings.fax_modem == 1) {
    if (hs.settings.ringback == 1) {
      r.fail_about("Cannot put FAX/Modem in Ringback mode", {line_of(r, "RINGBACK:"), "RINGBACK:"},
                   fmt::format("line {} sets FAX:Y: write RINGBACK:N", line_of(r, "FAX:")));
    } else {
      // Two accounts sharing a mail file would read each other's mail,
      // whatever the line is shared with.
      check_mail_names(r);
    }
  } else if (hs.settings.isdn == 1) {
    if (hs.settings.ringback == 1) {
      r.fail_about("Cannot put ISDN in Ringback mode", {line_of(r, "RINGBACK:"), "RINGBACK:"},
                   fmt::format("line {} sets ISDN:Y: write RINGBACK:N", line_of(r, "ISDN:")));
    } else if (hs.settings.hangup_defined == 1) {
      r.fail_about("Cannot define hangup string for ISDN", {line_of(r, "HANGUP:"), "HANGUP:"},
                   fmt::format("line {} sets ISDN:Y, which takes no hang-up string", line_of(r, "ISDN:")));
    } else {
      check_mail_names(r);
    }
  } else if (hs.settings.event_mode == -1) {
    r.fail_about("Cannot define both an Event and a Timeout", r.second_exit_at);
  } else {
    check_mail_names(r);
  }
  // Defaults, applied after the checks so that these saw the file's values.
  if (!r.ringback_seen) hs.settings.ringback = 1;
  if (!r.chdir_seen) hs.settings.chdir_level = -1;
}

// For --check: the line the message shown at the end is about.
void finish_report(ConfigReader& r, bool personal_dirs_failed) {
  ConfigReport& report = *r.report;
  report.read = true;
  report.shown = ConfigNote{};
  if (!r.error) return;
  if (personal_dirs_failed) {
    report.shown.at = {report.line_of("PERSONAL:"), "PERSONAL:"};
    return;
  }
  if (!r.message_written) {
    // "Fatal File Error!": the first line that set the error wrote nothing.
    for (const ConfigNote& n : report.notes) {
      if (n.problem) {
        report.shown = n;
        return;
      }
    }
    return;
  }
  if (const ConfigNote* n = report.note_at(r.shown_at)) report.shown = *n;
  report.shown.at = r.shown_at;
  if (!r.shown_why.empty()) report.shown.why = r.shown_why;
}

}  // namespace

void ConfigReader::message(std::string_view text) {
  set_abort_message(hs, text);
  message_written = true;
  if (report != nullptr) {
    shown_at = at;
    shown_why.clear();
    line_message = hs.abort_message.str();
  }
}

std::vector<std::string_view> config_keywords() {
  std::vector<std::string_view> out;
  for (const Keyword& k : kKeywords) out.push_back(k.text);
  return out;
}

std::string_view config_keyword_at(std::string_view line) {
  const Keyword* k = keyword_of(line);
  return k != nullptr ? k->text : std::string_view();
}

namespace {

// Opens the configuration for reading; false when it cannot be opened.
using ConfigOpener = std::function<bool(LineSource* source)>;

int run_reader(HostState& hs, int first_read, const ConfigOpener& open, ConfigReport* report) {
  ConfigReader r(hs, first_read);
  r.report = report;
  if (report != nullptr) *report = ConfigReport{};
  hs.settings.debug = 0;
  hs.settings.event_hour = -1;
  hs.settings.event_minute = -1;

  if (first_read == 0) {
    dos::Fs& fs = *hs.machine->fs;
    fs.select_drive(hs.boot_drive);
    hs.tables.user_count = 0;
    hs.tables.access_count = -1;
    hs.settings.event_mode = 0;
    hs.settings.log_mode = 0;
    hs.tables.call_event_count = 0;
    if (!fs.change_dir(hs.boot_dir.view())) r.fail_stop("Error accessing Start-up directory!");
  }

  if (!r.stop) {
    LineSource source;
    if (!open(&source)) {
      r.set_error();
      // The start-up read reports this in its final checks; the re-read has
      // none, and must not show a stale message.
      if (first_read == 0) r.message("Unable to find " + std::string(kConfigFileName));
    } else {
      r.file_seen = true;
      // For --check, the pieces are counted into lines: a piece without a
      // line end is followed by the rest of its line.
      int next_line = 1;
      bool continues = false;
      LineSource counted = [&](std::string* out, std::size_t max_chars) {
        if (!source(out, max_chars)) return false;
        r.at = {next_line, {}};
        r.piece_continues = continues;
        if (!continues) r.line_is_comment = !out->empty() && (*out)[0] == '#';
        continues = out->empty() || out->back() != '\n';
        if (!continues) ++next_line;
        return true;
      };
      const LineSource& pieces = report != nullptr ? counted : source;
      while (!r.stop) {
        // The end of the file says "Fatal File Error!", but a problem after
        // which reading went on keeps its own message.
        BoundedText<79> end_message;
        if (config_read_line(pieces, r.line, end_message) == 1) {
          if (!r.message_written) hs.abort_message = end_message;
          r.stop = true;
        } else {
          dispatch_line(r);
          if (report != nullptr) note_line(r);
        }
      }
    }
  }

  if (first_read == 1) final_checks(r);
  bool personal_dirs_failed = false;
  if (!r.error && personal_dirs_prepare(hs, report != nullptr ? &report->personal_dirs_to_make : nullptr) == 1) {
    r.error = true;
    personal_dirs_failed = true;
  }
  if (!r.error) pin_configured_dirs(hs);
  if (report != nullptr) finish_report(r, personal_dirs_failed);
  if (r.error) {
    console_print(hs, "Config file error occurred\r\n");
    console_print(hs, hs.abort_message.view());
    console_print(hs, "\r\n");
    return 1;
  }
  return 0;
}

}  // namespace

int config_read_from(HostState& hs, int first_read, const LineSource* source, ConfigReport* report) {
  return run_reader(
      hs, first_read,
      [source](LineSource* out) {
        if (source == nullptr) return false;
        *out = *source;
        return true;
      },
      report);
}

int config_read(HostState& hs, int first_read, ConfigReport* report) {
  dos::Fs& fs = *hs.machine->fs;
  std::unique_ptr<dos::File> file;
  int result = run_reader(
      hs, first_read,
      [&fs, &file](LineSource* out) {
        // A directory of that name is no configuration file.
        if (fs.is_directory(kConfigFileName)) return false;
        file = fs.open(kConfigFileName, dos::OpenMode::kRead, dos::FileKind::kText);
        if (!file) return false;
        dos::File* f = file.get();
        *out = [f](std::string* line, std::size_t max_chars) { return f->read_line(line, max_chars); };
        return true;
      },
      report);
  if (file) file->close();
  return result;
}
