#include "config/config_read.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/dos_text.h"
#include "comm/timers.h"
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

using Handler = void (*)(ConfigReader& r, int column, std::int16_t HostState::*field, std::int16_t outside);

struct Keyword {
  std::string_view text;
  Read read;
  Handler handler;
  std::int16_t HostState::*field = nullptr;  // the setting of a level or flag keyword
  std::int16_t outside = 0;                  // a level outside 0..10 becomes this
};

bool is_yes(char c) { return c == 'Y' || c == 'y'; }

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

// Only one exit time may be given, once.
bool second_exit_time(ConfigReader& r) {
  if (r.hs.event_mode == 0) return false;
  r.error = true;
  r.hs.event_mode = -1;
  return true;
}

void on_debug(ConfigReader& r, int, std::int16_t HostState::*, std::int16_t) { r.hs.debug = 1; }

void on_port(ConfigReader& r, int column, std::int16_t HostState::*, std::int16_t) {
  std::int16_t port = number_from(r, column);
  if (port < 1 || port > 4) {
    // The final checks report it too, unless a good line came before.
    r.fail_stop("Invalid COM Port");
    return;
  }
  r.hs.com_port = port;
  r.port_seen = true;
}

void on_irq(ConfigReader& r, int column, std::int16_t HostState::*, std::int16_t) {
  std::int16_t irq = number_from(r, column);
  if (irq == 2 || irq == 3 || irq == 4 || irq == 5 || irq == 7) {
    r.hs.irq_vector = static_cast<std::int16_t>(irq + 8);
  } else {
    r.fail_stop("Illegal Interrupt specified.");
  }
}

void on_baud(ConfigReader& r, int column, std::int16_t HostState::*, std::int16_t) {
  static constexpr std::array<std::int32_t, 11> kSpeeds = {300,   1200,  2400,  4800,  7200,  9600,
                                                           14400, 19200, 38400, 57600, 115200};
  std::string token;
  int next = config_next_token(column, r.line, token, 6, 1);
  std::int32_t speed = config_number(token);
  bool known = false;
  for (std::int32_t s : kSpeeds) known = known || s == speed;
  if (known) {
    r.hs.baud_rate = speed;
    r.baud_seen = true;
  } else {
    // The final checks report it too, unless a good line came before.
    r.fail_stop("Invalid Baud Rate");
  }
  // The second token lands over the first in the same buffer.
  config_next_token(next, r.line, token, 8, 1);
  if (starts_with_folded(token, "LOCK")) r.hs.baud_locked = 1;
}

void on_ringback(ConfigReader& r, int column, std::int16_t HostState::*, std::int16_t) {
  r.hs.ringback = is_yes(r.line[column]) ? 1 : 0;
  r.ringback_seen = true;
}

// "FAX:" and "ISDN:" can only switch their mode on.
void on_flag_on(ConfigReader& r, int column, std::int16_t HostState::*field, std::int16_t) {
  if (is_yes(r.line[column])) r.hs.*field = 1;
}

void on_flag(ConfigReader& r, int column, std::int16_t HostState::*field, std::int16_t) {
  r.hs.*field = is_yes(r.line[column]) ? 1 : 0;
}

void on_init(ConfigReader& r, int column, std::int16_t HostState::*, std::int16_t) {
  modem_string(r, column, r.hs.modem_init);
  r.init_seen = true;
}

void on_reset(ConfigReader& r, int column, std::int16_t HostState::*, std::int16_t) {
  modem_string(r, column, r.hs.modem_reset);
}

void on_hangup(ConfigReader& r, int column, std::int16_t HostState::*, std::int16_t) {
  modem_string(r, column, r.hs.modem_hangup);
  r.hs.hangup_defined = 1;
}

void on_level(ConfigReader& r, int column, std::int16_t HostState::*field, std::int16_t outside) {
  std::int16_t level = number_from(r, column);
  r.hs.*field = (level >= 0 && level <= 10) ? level : outside;
}

void on_chdir(ConfigReader& r, int column, std::int16_t HostState::*field, std::int16_t outside) {
  on_level(r, column, field, outside);
  r.chdir_seen = true;
}

void on_event(ConfigReader& r, int column, std::int16_t HostState::*, std::int16_t) {
  if (second_exit_time(r)) return;
  std::int16_t hour = 0, minute = 0;
  if (exit_time(r, column, &hour, &minute)) {
    r.hs.event_hour = hour;
    r.hs.event_minute = minute;
  } else {
    r.hs.event_hour = -2;
  }
  r.hs.event_mode = 1;
}

void on_timeout(ConfigReader& r, int column, std::int16_t HostState::*, std::int16_t) {
  if (second_exit_time(r)) return;
  std::int16_t hours = 0, minutes = 0;
  if (!exit_time(r, column, &hours, &minutes)) {
    r.hs.event_hour = -2;
    return;
  }
  HostState& hs = r.hs;
  hs.event_mode = 1;
  clock_mark(hs);
  int minute = minutes + hs.mark_minute;
  int carry = 0;
  if (minute > 59) {
    minute -= 60;
    carry = 1;
  }
  int hour = hours + carry + hs.mark_hour;
  if (hour > 23) hour -= 24;
  hs.event_hour = static_cast<std::int16_t>(hour);
  hs.event_minute = static_cast<std::int16_t>(minute);
}

void on_start(ConfigReader& r, int column, std::int16_t HostState::*, std::int16_t) {
  std::string value;
  for (std::size_t i = static_cast<std::size_t>(column); i < r.line.size(); ++i) {
    auto c = static_cast<unsigned char>(r.line[i]);
    if (c < 32 || c > 126) break;
    value.push_back(static_cast<char>(c));
  }
  HostState& hs = r.hs;
  if (!hs.startup_dir.assign(value)) {
    // Counts as given, so that this message is the one reported.
    r.start_seen = true;
    r.fail_stop("Path too long in START:");
    return;
  }
  if (value.size() >= 2 && value[1] == ':') {
    r.start_seen = true;
    hs.current_dir = hs.startup_dir;
  }
}

void on_log(ConfigReader& r, int column, std::int16_t HostState::*, std::int16_t) {
  char c = r.line[column];
  if (c == 'Y' || c == 'y') {
    r.hs.log_mode = 1;
  } else if (c == 'V' || c == 'v') {
    r.hs.log_mode = 2;
  } else {
    r.hs.log_mode = 0;
  }
}

void on_noprime(ConfigReader& r, int, std::int16_t HostState::*, std::int16_t) { r.hs.tx_prime = 0; }

void on_call_debug(ConfigReader& r, int, std::int16_t HostState::*, std::int16_t) { r.hs.call_debug = 1; }

void on_personal(ConfigReader& r, int column, std::int16_t HostState::*, std::int16_t) {
  PathValue v = config_path_value(r.line, column);
  if (!v.has_comma) {
    r.fail_stop("Missing comma in PERSONAL:");
    return;
  }
  HostState& hs = r.hs;
  if (v.level >= 0 && v.level <= 10) hs.personal_level = v.level;
  hs.personal_root.clear();
  if (v.path.size() < 2 || v.path[1] != ':') return;  // personal directories off
  // Room for a backslash and an 8-character mail name within 63 characters.
  // A root that is refused stays empty, so no longer path is ever built on it.
  if (v.path.size() > 54) {
    r.fail("Personal Directory path too long.");
    return;
  }
  (void)hs.personal_root.assign(v.path);  // at most 54 characters, checked above
}

void on_upload_dir(ConfigReader& r, int column, std::int16_t HostState::*, std::int16_t) {
  PathValue v = config_path_value(r.line, column);
  if (!v.has_comma) {
    r.fail_stop("Missing comma in UPLOAD_DIR:");
    return;
  }
  HostState& hs = r.hs;
  if (v.path.size() > decltype(hs.upload_dir)::capacity) {
    r.fail_stop("Path too long in UPLOAD_DIR:");
    return;
  }
  (void)hs.upload_dir.assign(v.path);  // its length is checked above
  hs.upload_dir_level = (v.level >= 0 && v.level <= 10) ? v.level : 0;
  hs.upload_dir_set = 1;
}

void on_access(ConfigReader& r, int column, std::int16_t HostState::*, std::int16_t) {
  config_access_line(r, column);
}
void on_external(ConfigReader& r, int column, std::int16_t HostState::*, std::int16_t) {
  config_external_line(r, column);
}
void on_user(ConfigReader& r, int column, std::int16_t HostState::*, std::int16_t) {
  config_user_line(r, column);
}
void on_call(ConfigReader& r, int column, std::int16_t HostState::*, std::int16_t) {
  config_call_line(r, column);
}
void on_send(ConfigReader& r, int column, std::int16_t HostState::*, std::int16_t) {
  config_transfer_line(r, column, 0);
}
void on_receive(ConfigReader& r, int column, std::int16_t HostState::*, std::int16_t) {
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
    {"FAX:", Read::kFirst, on_flag_on, &HostState::fax_modem},
    {"ISDN:", Read::kFirst, on_flag_on, &HostState::isdn},
    {"INIT:", Read::kFirst, on_init},
    {"RESET:", Read::kFirst, on_reset},
    {"HANGUP:", Read::kFirst, on_hangup},
    {"BOOT:", Read::kFirst, on_level, &HostState::boot_level, 11},
    {"OVERWRITE:", Read::kFirst, on_level, &HostState::overwrite_level, 11},
    {"SYSOP:", Read::kFirst, on_level, &HostState::sysop_level, 11},
    {"VIEW:", Read::kFirst, on_level, &HostState::view_level, 11},
    {"UPLOAD:", Read::kFirst, on_level, &HostState::upload_level, 0},
    {"CHAT:", Read::kFirst, on_flag, &HostState::chat_enabled},
    {"SHELL:", Read::kFirst, on_level, &HostState::shell_level, 11},
    {"TYPE:", Read::kFirst, on_level, &HostState::type_level, 0},
    {"EVENT:", Read::kBoth, on_event},
    {"START:", Read::kFirst, on_start},
    {"CHDIR:", Read::kFirst, on_chdir, &HostState::chdir_level, 11},
    {"ACCESS:", Read::kBoth, on_access},
    {"EXTERNAL:", Read::kFirst, on_external},
    {"USER:", Read::kBoth, on_user},
    {"CARRIER:", Read::kFirst, on_flag, &HostState::carrier_watch},
    {"LOG:", Read::kBoth, on_log},
    {"DOWNLOAD:", Read::kFirst, on_level, &HostState::download_level, 0},
    {"PRIVATE:", Read::kFirst, on_level, &HostState::private_level, 0},
    {"PUBLIC:", Read::kFirst, on_level, &HostState::public_level, 0},
    {"NOPRIME", Read::kFirst, on_noprime},
    {"PERSONAL:", Read::kBoth, on_personal},
    {"UPLOAD_DIR:", Read::kBoth, on_upload_dir},
    {"CALLDBUG", Read::kFirst, on_call_debug},
    {"TIMEOUT:", Read::kBoth, on_timeout},
    {"CALL:", Read::kBoth, on_call},
    {"SEND:", Read::kBoth, on_send},
    {"RECEIVE:", Read::kBoth, on_receive},
};

void dispatch_line(ConfigReader& r) {
  for (const Keyword& k : kKeywords) {
    if (!starts_with_folded(r.line, k.text)) continue;
    // No line matches two keywords; the first match is the only one.
    if (k.read == Read::kBoth || r.first_read == 1) {
      k.handler(r, static_cast<int>(k.text.size()), k.field, k.outside);
    }
    return;
  }
}

// Two accounts with the same mail name, compared without case; the last
// such pair is reported.
void check_mail_names(ConfigReader& r) {
  HostState& hs = r.hs;
  for (int i = 0; i < hs.user_count; ++i) {
    for (int j = i + 1; j < hs.user_count; ++j) {
      if (equal_folded(hs.users[i].mail_name, hs.users[j].mail_name)) {
        r.fail("Error in user mailfile names: User #" + std::to_string(i + 1) + " and User #" +
               std::to_string(j + 1));
      }
    }
  }
}

// The chain of the start-up read: the first condition that holds decides.
void final_checks(ConfigReader& r) {
  HostState& hs = r.hs;
  if (!r.file_seen) {
    r.fail("Unable to find " + std::string(kConfigFileName));
  } else if (!r.port_seen) {
    r.fail("Invalid COM Port");
  } else if (!r.baud_seen) {
    r.fail("Invalid Baud Rate");
  } else if (!r.init_seen && hs.isdn == 0) {
    r.fail("Missing Modem Initialization string");
  } else if (!r.user_seen) {
    r.fail("No Users Defined");
  } else if (!r.start_seen) {
    r.fail("No Start-Up directory assigned");
  } else if (hs.event_hour == -2) {
    r.fail("Error in Event time");
  } else if (hs.fax_modem == 1) {
    if (hs.ringback == 1) {
      r.fail("Cannot put FAX/Modem in Ringback mode");
    } else {
      // Two accounts sharing a mail file would read each other's mail,
      // whatever the line is shared with.
      check_mail_names(r);
    }
  } else if (hs.isdn == 1) {
    if (hs.ringback == 1) {
      r.fail("Cannot put ISDN in Ringback mode");
    } else if (hs.hangup_defined == 1) {
      r.fail("Cannot define hangup string for ISDN");
    } else {
      check_mail_names(r);
    }
  } else if (hs.event_mode == -1) {
    r.fail("Cannot define both an Event and a Timeout");
  } else {
    check_mail_names(r);
  }
  // Defaults, applied after the checks so that these saw the file's values.
  if (!r.ringback_seen) hs.ringback = 1;
  if (!r.chdir_seen) hs.chdir_level = -1;
}

}  // namespace

void ConfigReader::message(std::string_view text) {
  set_abort_message(hs, text);
  message_written = true;
}

namespace {

// Opens the configuration for reading; false when it cannot be opened.
using ConfigOpener = std::function<bool(LineSource* source)>;

int run_reader(HostState& hs, int first_read, const ConfigOpener& open,
               std::vector<std::string>* personal_dirs_to_make = nullptr) {
  ConfigReader r(hs, first_read);
  hs.debug = 0;
  hs.event_hour = -1;
  hs.event_minute = -1;

  if (first_read == 0) {
    dos::Fs& fs = *hs.machine->fs;
    fs.select_drive(hs.boot_drive);
    hs.current_dir = hs.boot_dir;
    hs.user_count = 0;
    hs.access_count = -1;
    hs.event_mode = 0;
    hs.log_mode = 0;
    hs.call_event_count = 0;
    if (!fs.change_dir(hs.boot_dir.view())) r.fail_stop("Error accessing Start-up directory!");
  }

  if (!r.stop) {
    LineSource source;
    if (!open(&source)) {
      r.error = true;
      // The start-up read reports this in its final checks; the re-read has
      // none, and must not show a stale message.
      if (first_read == 0) r.message("Unable to find " + std::string(kConfigFileName));
    } else {
      r.file_seen = true;
      while (!r.stop) {
        // The end of the file says "Fatal File Error!", but a problem after
        // which reading went on keeps its own message.
        BoundedText<79> end_message;
        if (config_read_line(source, r.line, end_message) == 1) {
          if (!r.message_written) hs.abort_message = end_message;
          r.stop = true;
        } else {
          dispatch_line(r);
        }
      }
    }
  }

  if (first_read == 1) final_checks(r);
  if (!r.error && personal_dirs_prepare(hs, personal_dirs_to_make) == 1) r.error = true;
  if (!r.error) pin_configured_dirs(hs);
  if (r.error) {
    console_print(hs, "Config file error occurred\r\n");
    console_print(hs, hs.abort_message.view());
    console_print(hs, "\r\n");
    return 1;
  }
  return 0;
}

}  // namespace

int config_read_from(HostState& hs, int first_read, const LineSource* source) {
  return run_reader(hs, first_read, [source](LineSource* out) {
    if (source == nullptr) return false;
    *out = *source;
    return true;
  });
}

int config_read(HostState& hs, int first_read, std::vector<std::string>* personal_dirs_to_make) {
  dos::Fs& fs = *hs.machine->fs;
  std::unique_ptr<dos::File> file;
  int result = run_reader(hs, first_read, [&fs, &file](LineSource* out) {
    // A directory of that name is no configuration file.
    if (fs.is_directory(kConfigFileName)) return false;
    file = fs.open(kConfigFileName, dos::OpenMode::kRead, dos::FileKind::kText);
    if (!file) return false;
    dos::File* f = file.get();
    *out = [f](std::string* line, std::size_t max_chars) { return f->read_line(line, max_chars); };
    return true;
  }, personal_dirs_to_make);
  if (file) file->close();
  return result;
}
