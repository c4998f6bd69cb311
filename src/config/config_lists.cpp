// The list keywords: accounts, access rules, external protocols, the call
// event and its transfers. A line that is refused leaves its table as it was,
// so that whatever is in force after a re-read holds only checked entries.
#include <fmt/format.h>

#include <algorithm>

#include "base/dos_text.h"
#include "config/config_reader.h"
#include "state/host_state.h"

namespace {

// A mail name names the account's mail file and personal directory, so it
// must be a plain DOS base name: no path, drive or extension characters.
bool is_plain_dos_name(std::string_view name) {
  constexpr std::string_view kRefused = "\"*+./:;<=>?[\\]|,";
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    // Codes up to 32 are the control characters and the blank. The test is made on the unsigned
    // value, so that letters from 128 up pass even where char is signed.
    if (u <= 32 || u == 127 || kRefused.find(c) != std::string_view::npos) return false;
  }
  return !name.empty();
}

// An empty token: a value left out, or two separators in a row.
std::string none(std::string_view what) {
  return fmt::format("no {} (left out, or two blanks or commas in a row)", what);
}

std::string too_long(std::string_view what, std::size_t most) {
  return fmt::format("the {} has more than {} characters", what, most);
}

// What is wrong with a refused account, in the order of its fields.
std::string user_fault(const ConfigReader& r, int column, const std::string& first, const std::string& last,
                       const std::string& password, const UserAccount& account) {
  // Runs only after config_user_line has refused the values, and finds the reason by elimination:
  // the last return is reached when nothing above it applies. A new check there needs its own
  // branch here, or it is reported as a bad mail name.
  if (first.empty()) return r.blank_at(column) ? "a blank after the colon, so no first name" : none("first name");
  if (last.empty()) return none("last name");
  if (password.empty()) return none("password");
  if (account.level < 0 || account.level > 10) return fmt::format("level {}: levels are 0 to 10", account.level);
  if (first.size() > account.first_name.capacity) return too_long("first name", account.first_name.capacity);
  if (last.size() > account.last_name.capacity) return too_long("last name", account.last_name.capacity);
  if (password.size() > account.password.capacity) return too_long("password", account.password.capacity);
  return "the names give a mail name that is no plain DOS name (no . : \\ * ? or the like)";
}

// What is wrong with a refused call event, in the order of its fields.
std::string call_fault(const ConfigReader& r, int column, const std::string& time, const std::string& phone,
                       const std::string& first, const std::string& last, const std::string& password,
                       const CallEvent& event) {
  // Like user_fault, this names the first fault in field order and ends by elimination, here with
  // a password that is too long. It must cover the same conditions as the checks in
  // config_call_line.
  if (time.empty()) return r.blank_at(column) ? "a blank after the colon, so no time" : none("time");
  // An hour of -2 is the mark config_call_line leaves when the first four characters are not all
  // digits.
  if (event.hour == -2 || time.size() > 4) return "the time is four digits HHMM, or 99 and the minutes";
  if (event.hour > 23 && event.hour != 99) return "hours are 00 to 23, or 99 for at once";
  if (event.minute > 59) return "minutes are 00 to 59";
  if (phone.empty()) return none("dial string");
  if (first.empty()) return none("first name");
  if (last.empty()) return none("last name");
  if (password.empty()) return none("password");
  if (event.redials < 0 || event.redials > 120) return "redials are 0 to 120";
  if (phone.size() > event.phone.capacity) return too_long("dial string", event.phone.capacity);
  if (first.size() > event.first_name.capacity) return too_long("first name", event.first_name.capacity);
  if (last.size() > event.last_name.capacity) return too_long("last name", event.last_name.capacity);
  return too_long("password", event.password.capacity);
}

}  // namespace

// Takes up to eight characters of the first name and fills what is left from the last name: ROBERT
// SMITH gives ROBERTSM, and so does ROBERT SMALL. The first part never exceeds 8, so the
// subtraction cannot wrap below zero.
std::string config_mail_name(std::string_view first_name, std::string_view last_name) {
  std::string name(first_name.substr(0, 8));
  name.append(last_name.substr(0, 8 - name.size()));
  return name;
}

void config_user_line(ConfigReader& r, int column) {
  HostState& hs = r.hs;
  // Set before any check, so a refused account line counts as seen too.
  r.user_seen = true;
  if (hs.tables.user_count >= kMaxUsers) {
    r.why(fmt::format("at most {} accounts", kMaxUsers));
    r.fail_stop("Too many users defined.");
    return;
  }
  std::string first, last, password, level;
  // Each call returns the column where the next one starts, so the calls must stay in the order of
  // the fields on the line.
  int col = config_next_token(column, r.line, first, 16, 1);
  col = config_next_token(col, r.line, last, 31, 1);
  col = config_next_token(col, r.line, password, 9, 1);
  config_next_token(col, r.line, level, 3, 1);

  UserAccount account;
  account.level = config_short(level);
  // The values are gathered in a local account, and the checks stop at the first failure. The
  // table is touched only after all of them have passed.
  bool ok = !first.empty() && !last.empty() && !password.empty() && account.level >= 0 &&
            account.level <= 10;
  // A name or password longer than its field is refused, never cut.
  ok = ok && account.first_name.assign(first) && account.last_name.assign(last) &&
       account.password.assign(password);
  std::string mail_name = config_mail_name(first, last);
  ok = ok && is_plain_dos_name(mail_name) && account.mail_name.assign(mail_name);
  // Equal mail names are refused by the start-up read's final checks only.
  if (!ok || r.error) {
    // Here the line itself is good and only an error from before keeps it out, so it is marked as
    // such instead of being given a fault of its own.
    if (ok) {
      r.line_after_earlier = true;
    } else {
      r.why(user_fault(r, column, first, last, password, account));
    }
    r.fail_stop(fmt::format("Error in user account #{}", hs.tables.user_count + 1));
    return;
  }
  // Whether a level was written is noted separately, because the stored number lies in 0 to 10
  // either way and does not tell.
  if (r.report != nullptr) r.report->accounts.push_back({r.at.line, !level.empty()});
  hs.tables.users[hs.tables.user_count] = account;
  ++hs.tables.user_count;
}

void config_access_line(ConfigReader& r, int column) {
  HostState& hs = r.hs;
  std::string_view line = r.line;
  // A default level is a setting and not a rule: it takes no slot in the table and returns before
  // the limit on rules is tested.
  if (line.find("DEFAULT,") != std::string_view::npos) {
    // "ACCESS:" is 7 characters and "DEFAULT," is 8, so the level starts at index 15.
    constexpr std::size_t kDefaultColumn = 15;  // right after "ACCESS:DEFAULT,"
    std::int16_t level =
        config_digit_run(line.size() > kDefaultColumn ? line.substr(kDefaultColumn) : std::string_view());
    // A level outside the range leaves the default as it was, without a message.
    if (level >= 0 && level <= 10) hs.settings.default_access_level = level;
    return;
  }
  // access_count holds the index of the last rule, not one past it as user_count does, so the next
  // rule goes one above and that index must stay below kMaxAccessRules.
  int index = hs.tables.access_count + 1;
  if (index >= kMaxAccessRules) {
    r.why(fmt::format("at most {} rules", kMaxAccessRules));
    r.fail_stop("Too many Accesses defined.");
    return;
  }
  PathValue v = config_path_value(line, column);
  if (!v.has_comma) {
    r.why("no comma between the path and the level");
    r.fail_stop("Missing comma in ACCESS:");
    return;
  }
  AccessRule rule;
  if (!rule.path.assign(v.path)) {
    r.why(fmt::format("the path has {} characters, at most {}", v.path.size(), rule.path.capacity));
    r.fail_stop("Path too long in ACCESS:");
    return;
  }
  // A level outside 0..10 drops the rule without a message.
  if (v.level < 0 || v.level > 10) return;
  rule.level = v.level;
  // Reached only when path and level have both passed, so a refused or dropped rule uses up no
  // slot.
  hs.tables.access_count = static_cast<std::int16_t>(index);
  hs.tables.access_rules[index] = rule;
}

void config_external_line(ConfigReader& r, int column) {
  HostState& hs = r.hs;
  int index = hs.tables.protocol_count + 1;
  if (index >= kMaxProtocols) return;  // a seventh entry is ignored
  // As with the access rules, the stored count is the index of the last entry. It moves before the
  // values are read, so an entry that fails below keeps its number and the next line goes to the
  // slot after it.
  hs.tables.protocol_count = static_cast<std::int16_t>(index);
  std::string name, download, upload;
  int col = config_next_token(column, r.line, name, 33, 0);
  col = config_next_token(col, r.line, download, 8, 0);
  config_next_token(col, r.line, upload, 8, 0);

  ExternalProtocol& protocol = hs.tables.protocols[index];
  // The slot is filled in place, so whatever it held before is cleared first.
  protocol = ExternalProtocol{};
  // The name is stored with a blank on each side, so a name of 33 characters needs room for 35.
  bool fits = protocol.name.assign(" " + name + " ");
  // The assignment stands before "&& fits" so that it is made even when an earlier field did not
  // fit; the other way round it would be skipped.
  fits = protocol.download_batch.assign(download) && fits;
  fits = protocol.upload_batch.assign(upload) && fits;
  if (!fits || name.empty() || download.empty() || upload.empty()) {
    // The entry stays counted; reading goes on.
    r.why(fits ? "a name and two batch names, separated by commas"
               : "a name has at most 33 characters, a batch name 8");
    r.fail(fmt::format("Error in External Protocol #{}", index + 1));
  }
}

void config_call_line(ConfigReader& r, int column) {
  HostState& hs = r.hs;
  std::string time, phone, first, last, password, redials;
  int col = config_next_token(column, r.line, time, 4, 1);
  col = config_next_token(col, r.line, phone, 25, 1);
  col = config_next_token(col, r.line, first, 16, 1);
  col = config_next_token(col, r.line, last, 31, 1);
  col = config_next_token(col, r.line, password, 9, 1);
  config_next_token(col, r.line, redials, 5, 1);

  // Checks the length first, so a time shorter than four characters is never read past its end.
  auto digit = [&time](std::size_t i) { return i < time.size() && config_is_digit(time[i]); };
  CallEvent event;
  // -2 stands for a time that could not be read; the range check below refuses it, and call_fault
  // looks for it.
  event.hour = -2;
  if (digit(0) && digit(1)) event.hour = static_cast<std::int16_t>((time[0] - '0') * 10 + (time[1] - '0'));
  // "0730" gives 7 and 30, and "9905" gives 99 and 5. With "073" the first pair is good but the
  // second is not, so the hour goes back to -2 and the whole time is refused.
  if (digit(2) && digit(3)) {
    event.minute = static_cast<std::int16_t>((time[2] - '0') * 10 + (time[3] - '0'));
  } else {
    event.hour = -2;
  }
  event.redials = config_short(redials);

  bool ok = !phone.empty() && !first.empty() && !last.empty() && !password.empty();
  ok = ok && ((event.hour >= 0 && event.hour <= 23) || event.hour == 99);
  ok = ok && event.minute >= 0 && event.minute <= 59;
  ok = ok && event.redials >= 0 && event.redials <= 120;
  // Values longer than their fields are refused, never cut.
  ok = ok && time.size() <= 4 && event.phone.assign(phone) && event.first_name.assign(first) &&
       event.last_name.assign(last) && event.password.assign(password);
  // The table holds one event: a second "CALL:" line is refused.
  if (!ok || r.error || hs.tables.call_event_count >= 1) {
    // A fault in the line's own values is named first, then a second CALL: line, and an error from
    // earlier only when neither applies.
    if (!ok) {
      r.why(call_fault(r, column, time, phone, first, last, password, event));
    } else if (hs.tables.call_event_count >= 1) {
      r.why("a second CALL: line: the host has one call event");
    } else {
      r.line_after_earlier = true;
    }
    r.fail_stop(fmt::format("Error in Call Event #{}", hs.tables.call_event_count + 1));
    return;
  }
  // The whole event is copied, so its transfer list starts as a new CallEvent has it; the transfer
  // lines that follow add to it in the table.
  hs.tables.call_events[0] = event;
  hs.tables.call_event_count = 1;
  hs.tables.call_event_defined = 1;
}

void config_transfer_line(ConfigReader& r, int column, int direction) {
  HostState& hs = r.hs;
  if (hs.tables.call_event_count < 1) {
    r.why("no CALL: line before it");
    r.fail_stop("Call Transfer defined before Call Event");
  }
  // An error from earlier in the file also ends here, with no message for this line, so no
  // transfer is added while r.error is set.
  if (r.error) return;
  // This refers to the event in the table itself, so it must stay unchanged until every check
  // below has passed.
  CallEvent& event = hs.tables.call_events[0];
  // last_transfer is the index of the last transfer stored, and the new one goes to the slot after
  // it.
  int index = event.last_transfer + 1;
  if (index >= kMaxCallTransfers) {
    r.why(fmt::format("at most {} transfers", kMaxCallTransfers));
    r.fail_stop(fmt::format("Call Transfer error! Call #{}, Transfer #{}", hs.tables.call_event_count, index));
    return;
  }
  std::string path, file_name, protocol, overwrite;
  int col = config_next_token(column, r.line, path, 63, 1);
  col = config_next_token(col, r.line, file_name, 76, 1);
  col = config_next_token(col, r.line, protocol, 1, 1);
  config_next_token(col, r.line, overwrite, 1, 1);

  CallTransfer transfer;
  transfer.direction = static_cast<std::int16_t>(direction);
  transfer.protocol = config_short(protocol);
  transfer.overwrite = is_yes(overwrite) ? 1 : 0;

  // Every check is made; the last failing one is the message.
  const int call = hs.tables.call_event_count;
  bool bad = false;
  // A return in here would leave only the lambda, so a failure is noted in bad and the function
  // goes on to the next check. A bad path and a bad file name together are thus reported as the
  // file name.
  auto refuse = [&](const char* what, std::string why) {
    r.why(why);
    r.fail_stop(fmt::format("Invalid {} in Call #{}, Transfer #{}", what, call, index));
    bad = true;
  };
  if (!transfer.path.assign(path)) refuse("path", too_long("directory", transfer.path.capacity));
  if (file_name.empty()) refuse("filename", none("file name"));
  // Direction 0 allows 76 characters, any other 13. The message gives the smaller of this limit
  // and the field's capacity, since that is the one a name exceeds first.
  std::size_t longest = direction == 0 ? 76 : 13;
  if (file_name.size() > longest || !transfer.file_name.assign(file_name)) {
    refuse("filename", too_long("file name", std::min(longest, transfer.file_name.capacity)));
  }
  // Looked at only when path and file name have passed, so a bad protocol never replaces their
  // message.
  if (!bad && transfer.protocol != 1 && transfer.protocol != 2) {
    refuse("protocol", "the protocol is 1 (XModem) or 2 (1K-XModem)");
  }
  if (bad) return;
  // The index and the entry change together, and only here, so a refused transfer leaves the
  // event's list as it was.
  event.last_transfer = static_cast<std::int16_t>(index);
  event.transfers[index] = transfer;
}
