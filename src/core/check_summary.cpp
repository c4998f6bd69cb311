/*
 * Composes the --check report from settings and tables that start-up has already filled.
 * check_summary calls one helper per section, in printed order, and each appends its lines to the
 * same string. The configuration report is asked where a value alone cannot show whether a line of
 * the file set it. check_warnings stands apart: it walks a table of functions and leaves out those
 * that need a fully read file when reading did not get through without a problem.
 */
#include "core/check_summary.h"

#include <fmt/format.h>

#include "comm/serial_port.h"
#include "core/check_problems.h"
#include "dos/dosfs.h"
#include "log/log.h"
#include "machine/machine.h"
#include "services/file_area.h"
#include "state/host_state.h"

namespace {

std::string clock_time(int hour, int minute) { return fmt::format("{:02}:{:02}", hour, minute); }

// What a caller meets on this line beside the menu's levels.
void line_settings(std::string& out, const HostState& hs, const ConfigReport& config) {
  if (hs.settings.ringback == 1) {
    out += "Ringback: on, a call is answered only when its caller calls again within a minute";
    // line_of gives 0 for a keyword without a line; ringback is then on by default, and the report
    // says so.
    out += config.line_of("RINGBACK:") == 0 ? " (no RINGBACK: line)\n" : "\n";
  } else {
    out += "Ringback: off, every call is answered at once\n";
  }
  out += hs.settings.chat_enabled == 1 ? "Chat: on, a caller may page the operator\n"
                                       : "Chat: off, a caller's page is told the operator is unavailable\n";
  out += logging_on(hs) ? "Log: on, calls are written to CORVALEN.LOG\n" : "Log: off, nothing is logged\n";
  out += hs.settings.carrier_watch == 1 ? "Carrier watch: on, a caller who hangs up is noticed at once\n"
                                        : "Carrier watch: off, a hang-up is noticed by the modem's NO CARRIER\n";
}

// The thresholds of the functions: the operator's, the shell and the warm
// boot first.
struct Level {
  std::string_view keyword;
  // A pointer to member lets the constant table name a field without a HostSettings at hand;
  // levels() applies it to the live settings and also compares it to recognise the CHDIR: row.
  std::int16_t HostSettings::*field;
  std::string_view function;
};
constexpr Level kLevels[] = {
    {"SYSOP:", &HostSettings::sysop_level, "operator's functions, QUIT among them"},
    {"SHELL:", &HostSettings::shell_level, "shell"},
    {"BOOT:", &HostSettings::boot_level, "warm boot"},
    {"OVERWRITE:", &HostSettings::overwrite_level, "replacing a file by an upload"},
    {"CHDIR:", &HostSettings::chdir_level, "changing directory"},
    {"VIEW:", &HostSettings::view_level, "user list"},
    {"TYPE:", &HostSettings::type_level, "typing a file"},
    {"DOWNLOAD:", &HostSettings::download_level, "downloads"},
    {"UPLOAD:", &HostSettings::upload_level, "uploads"},
    {"PRIVATE:", &HostSettings::private_level, "leaving personal mail"},
    {"PUBLIC:", &HostSettings::public_level, "leaving public messages"},
};

void levels(std::string& out, const HostState& hs, const ConfigReport& config) {
  out += "Levels:\n";
  for (const Level& l : kLevels) {
    const int level = hs.settings.*l.field;
    // 0 or less prints "every caller", 3 prints "level 3 and up", and 11 prints "nobody".
    std::string who = level <= 0 ? std::string("every caller")
                      : level > 10 ? std::string("nobody")
                                   : fmt::format("level {} and up", level);
    // Without its line every caller may change directory.
    if (l.field == &HostSettings::chdir_level && config.line_of(l.keyword) == 0) who += " (no CHDIR: line)";
    out += fmt::format("  {} ({}): {}\n", l.function, l.keyword, who);
  }
}

// The end of the host's day, as EVENT: or TIMEOUT: gave it.
void exit_time(std::string& out, const HostState& hs, const ConfigReport& config) {
  // A negative hour marks that no exit time is set, so it must be caught before the time is
  // formatted.
  if (hs.settings.event_hour < 0) {
    out += "Exit time: none\n";
    return;
  }
  const std::string at = clock_time(hs.settings.event_hour, hs.settings.event_minute);
  if (config.line_of("TIMEOUT:") == 0) {
    out += fmt::format("Exit time: {} (EVENT:)\n", at);
    return;
  }
  // TIMEOUT: is kept as a clock time, so the span is worked back from the start mark. Adding 1440
  // before the remainder carries it over midnight: started at 23:50 with an exit at 00:20, -1380 +
  // 20 - 50 + 1440 gives 30, printed as 00:30. Without it the remainder would be negative. A span
  // of exactly 24 hours comes out as 00:00.
  const int minutes =
      ((hs.settings.event_hour - hs.mark_hour) * 60 + hs.settings.event_minute - hs.mark_minute + 1440) % 1440;
  out += fmt::format("Exit time: {} after start-up (TIMEOUT:), {} when started now\n",
                     clock_time(minutes / 60, minutes % 60), at);
}

void port_and_speed(std::string& out, const HostState& hs, std::string_view line) {
  // Without "IRQ:" start-up takes the port's usual vector.
  const int vector = hs.settings.irq_vector != 0 ? hs.settings.irq_vector : port_default_vector(hs.settings.com_port);
  // The setting holds an interrupt vector, and the PC's IRQ 0 to 7 sit at vectors 8 to 15: vector
  // 12 is printed as IRQ 4.
  out += fmt::format("Port: COM{} at 0x{:X}, IRQ {}", hs.settings.com_port, port_base_of(hs.settings.com_port),
                     vector - 8);
  if (!line.empty()) out += fmt::format(", on {}", line);
  out += fmt::format("\nSpeed: {} bit/s, {}\n", hs.settings.baud_rate,
                     hs.settings.baud_locked == 1 ? "locked" : "not locked");
}

void accounts(std::string& out, const HostState& hs, const ConfigReport& config) {
  out += fmt::format("Accounts: {}\n", hs.tables.user_count);
  for (int i = 0; i < hs.tables.user_count; ++i) {
    const auto index = static_cast<std::size_t>(i);
    const UserAccount& u = hs.tables.users[index];
    // An account beyond the end of config.accounts has no record of how it was read, so its level
    // passes as given; the size test must come first to keep the index in range.
    const bool given = index >= config.accounts.size() || config.accounts[index].level_given;
    out += fmt::format("  {} {}, level {}{}\n", u.first_name.view(), u.last_name.view(), u.level,
                       given ? "" : " (no level given)");
  }
}

void access(std::string& out, const HostState& hs) {
  // access_count is the index of the last rule, not a count: -1 means none and 0 means one.
  const int rules = hs.tables.access_count + 1;
  out += rules == 0 ? std::string("Access rules: none") : fmt::format("Access rules: {}", rules);
  // A negative default level means that directories without a rule are not restricted; 0 is still
  // printed as a level.
  if (hs.settings.default_access_level >= 0) {
    out += fmt::format("; any other directory: level {}\n", hs.settings.default_access_level);
  } else {
    out += "; any other directory: open to every caller\n";
  }
  for (int i = 0; i < rules; ++i) {
    const AccessRule& a = hs.tables.access_rules[static_cast<std::size_t>(i)];
    out += fmt::format("  {}, level {}\n", a.path.view(), a.level);
  }
}

void directories(std::string& out, const HostState& hs, const StartupCheck& check) {
  out += fmt::format("Start-up directory: {}\n", hs.settings.startup_dir.view());
  if (hs.settings.upload_dir_set == 1) {
    out += fmt::format("Upload directory: {}, level {}\n", hs.settings.upload_dir.view(), hs.settings.upload_dir_level);
  } else {
    out += "Upload directory: none\n";
  }
  if (hs.settings.personal_root.empty()) {
    out += "Personal directories: off\n";
    return;
  }
  out += fmt::format("Personal directories: {}, for level {} and up\n", hs.settings.personal_root.view(),
                     hs.settings.personal_level);
  for (const std::string& dir : check.config.personal_dirs_to_make) out += fmt::format("  would create {}\n", dir);
}

void protocols(std::string& out, const HostState& hs) {
  // Like access_count, protocol_count is the last index in use, so -1 gives "none" and an empty
  // loop.
  const int count = hs.tables.protocol_count + 1;
  out += count == 0 ? std::string("Protocols: none\n") : fmt::format("Protocols: {}\n", count);
  for (int i = 0; i < count; ++i) {
    const ExternalProtocol& p = hs.tables.protocols[static_cast<std::size_t>(i)];
    std::string_view name = p.name.view();
    // The menu's blank on each side.
    if (name.size() >= 2) name = name.substr(1, name.size() - 2);
    out += fmt::format("  {}: {}.BAT, {}.BAT\n", name, p.download_batch.view(), p.upload_batch.view());
  }
}

void call_event(std::string& out, const HostState& hs) {
  // Unlike the two tables above, this is a plain count. Only the first event is reported.
  if (hs.tables.call_event_count < 1) {
    out += "Call event: none\n";
    return;
  }
  const CallEvent& e = hs.tables.call_events[0];
  // Hour 99 is a marker rather than a time and must not reach clock_time, which would print it as
  // an hour.
  const std::string when =
      e.hour == 99 ? std::string("as soon as the host waits") : "at " + clock_time(e.hour, e.minute);
  out += fmt::format("Call event: {}, dial {}, log on as {} {}, {} {}\n", when, e.phone.view(),
                     e.first_name.view(), e.last_name.view(), e.redials, e.redials == 1 ? "redial" : "redials");
  // last_transfer is an inclusive index: a value of 1 prints two transfers.
  for (int i = 0; i <= e.last_transfer; ++i) {
    const CallTransfer& t = e.transfers[static_cast<std::size_t>(i)];
    out += fmt::format("  {} {} by {}", t.direction == 0 ? "send" : "receive", t.file_name.view(),
                       t.protocol == 2 ? "1K-XModem" : "XModem");
    if (!t.path.empty()) out += fmt::format(" in {}", t.path.view());
    if (t.overwrite == 1) out += ", overwrite";
    out += '\n';
  }
}

}  // namespace

std::string check_summary(const HostState& hs, const StartupCheck& check, std::string_view line) {
  std::string out = "Configuration OK\n";
  port_and_speed(out, hs, line);
  line_settings(out, hs, check.config);
  levels(out, hs, check.config);
  accounts(out, hs, check.config);
  access(out, hs);
  directories(out, hs, check);
  protocols(out, hs);
  call_event(out, hs);
  exit_time(out, hs, check.config);
  // The merge is only announced here.
  if (check.leftover_log) out += "Leftover temporary log: start-up would merge it into CORVALEN.LOG\n";
  return out;
}

namespace {

void warning(std::string& out, ConfigLineRef at, std::string_view text) {
  out += fmt::format("Warning: {}: {}\n", check_where(at), text);
}

// Lines the reader passes over in silence.
void odd_lines(std::string& out, HostState&, const StartupCheck& check) {
  for (const ConfigOddLine& o : check.config.odd_lines) {
    switch (o.kind) {
      case ConfigOddLine::Kind::kUnknown:
        // The word as it stands in the file takes the keyword's place in the reference, so the
        // warning shows what was typed.
        warning(out, {o.line, o.word},
                o.keyword.empty() ? std::string("not a keyword, so the line is ignored")
                                  : fmt::format("not a keyword, so the line is ignored; nearest keyword {}", o.keyword));
        break;
      case ConfigOddLine::Kind::kBlankBefore:
        warning(out, {o.line, o.keyword}, "white space before the keyword, so the line is ignored");
        break;
      case ConfigOddLine::Kind::kLong:
        // With an empty keyword check_where names the line number alone; the complaint is about
        // the line's length.
        warning(out, {o.line, {}}, "longer than 75 characters: from the 76th on it is read as a line of its own");
        break;
    }
  }
}

// Callers who can stand in the boot directory list it and may take what
// lies there beside the host's own files, the mail files and the batch files.
void boot_directory(std::string& out, HostState& hs, const StartupCheck&) {
  const dos::Fs& fs = *hs.machine->fs;
  const std::optional<std::string> boot = fs.host_path(hs.boot_dir.view());
  // Comparing host paths catches one directory reached through two DOS spellings. boot is tested
  // first because two empty optionals compare equal, and two paths that cannot be resolved would
  // then pass for the same directory.
  if (boot && boot == fs.host_path(hs.settings.startup_dir.view())) {
    out += fmt::format("Warning: the boot directory {} is the start-up directory, open to every caller\n",
                       hs.boot_dir.view());
    return;
  }
  const std::optional<std::int16_t> level = lowest_level_reaching(hs, hs.boot_dir.view());
  // No warning when no level reaches the directory, when the level is above 10, which levels()
  // reports as nobody, or when it is at least the operator's. With an operator's level of 8, a
  // directory open from level 3 is reported and one open from 8 is not.
  if (!level || *level > 10 || *level >= hs.settings.sysop_level) return;
  out += fmt::format(
      "Warning: the boot directory {} is open to callers of level {} and up, below the operator's "
      "level {}\n",
      hs.boot_dir.view(), *level, hs.settings.sysop_level);
}

// Each warning adds lines that begin "Warning: ". A file with a problem may
// have been read only up to it: a warning about what the whole file set up
// is not said of it.
struct CheckWarning {
  // One signature serves the whole table, which is why each function leaves a parameter it does
  // not use unnamed.
  void (*add)(std::string& out, HostState& hs, const StartupCheck& check);
  bool needs_the_whole_file;
};
constexpr CheckWarning kWarnings[] = {
    {boot_directory, true},
    {odd_lines, false},
};

}  // namespace

std::string check_warnings(HostState& hs, const StartupCheck& check, bool whole_file) {
  std::string out;
  for (const CheckWarning& w : kWarnings) {
    // After a partial read only odd_lines runs: the start-up directory and access rules that
    // boot_directory judges may not have been read yet.
    if (whole_file || !w.needs_the_whole_file) w.add(out, hs, check);
  }
  return out;
}
