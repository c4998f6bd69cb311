#include "services/logon.h"

#include <string>
#include <string_view>

#include "base/accounts.h"
#include "base/bounded_text.h"
#include "base/dos_text.h"
#include "base/record_fields.h"
#include "comm/serial_port.h"
#include "input/caller_io.h"
#include "log/call_record.h"
#include "log/entries.h"
#include "log/log.h"
#include "services/text_file.h"
#include "state/host_state.h"

namespace {

constexpr std::int16_t kNameLineChars = 60;
constexpr std::int16_t kPasswordChars = 9;
constexpr std::int32_t kPromptTimeoutMs = 60000;

// A word of the input line in its working field. A word longer than the
// field matches nothing: no account holds a longer name or password, and a
// cut word must not match an account it only begins like.
template <std::size_t N>
struct Word {
  BoundedText<N> text;
  bool too_long = false;

  std::int16_t take(std::string_view line, std::int16_t start) {
    std::string w;
    std::int16_t next = next_word(w, line, start);
    too_long = w.size() > N;
    text.assign_cut(w);
    return next;
  }
  bool matches(std::string_view configured) const { return !too_long && equal_folded(text.view(), configured); }
};

// The record's line of a failed logon: the name tried (when both names
// were given), never the password.
void record_failure(HostState& hs, std::string_view why, std::string_view name = {}) {
  std::string event = "logon-failed";
  if (!name.empty()) event += record_field("name", name);
  call_record(hs, event + record_field("why", why));
}

}  // namespace

std::int16_t logon(HostState& hs) {
  std::string input;  // the name line, 60 characters
  Word<15> first;
  Word<30> last;
  Word<9> password;
  std::int16_t next = 0;

  // Modem chatter left over from the connection is no name.
  if (hs.port != nullptr) port_drain_input(hs, *hs.port);

  for (;;) {
    say_newlines(hs, 1, 0);
    say(hs, "    Enter First Name : ");
    std::int16_t r = read_line(hs, kNameLineChars, input, kEchoChars, kPromptTimeoutMs);
    // In local mode an empty line ends the host, even one left by the time-out.
    if (input.empty() && hs.session.local_mode != 0) return kLogonLocalEmpty;
    // A time-out fails the logon even with part of a name typed.
    if (r == -1) {
      record_failure(hs, "no name");
      return kLogonFailed;
    }
    if (!input.empty()) {
      next = first.take(input, 0);
      break;
    }
    show_text_file(hs, "CORVALEN.WEL", kTextPlain);
  }

  if (next == 0) {
    input.clear();
    say(hs, "    Enter Last Name  : ");
    if (read_line(hs, kNameLineChars, input, kEchoChars, kPromptTimeoutMs) == -1) {
      record_failure(hs, "no name");
      return kLogonFailed;
    }
    next = last.take(input, 0);
  } else {
    next = last.take(input, next);
  }

  if (logging_on(hs)) log_logon(hs, first.text, last.text);
  const std::string tried = full_name(first.text.view(), last.text.view());

  // A word longer than its field is no account's name.
  const std::int16_t match = first.too_long || last.too_long ? -1
                                                             : find_account(hs.tables.users, hs.tables.user_count,
                                                                            first.text.view(), last.text.view());
  if (match < 0) {
    say_newlines(hs, 2, 0);
    say(hs, "\tSorry - you are not registered here!");
    say_newlines(hs, 2, 0);
    if (logging_on(hs)) {
      log_write(hs, log_entry(LogEntry::kNoSuchUser));
      log_logoff(hs, kLogoffNoEntry);
    }
    record_failure(hs, "no such account", tried);
    return kLogonFailed;
  }

  std::int16_t r = 0;
  if (next != 0) {
    password.take(input, next);
  } else {
    say(hs, "    Enter Password : ");
    std::string typed;
    r = read_line(hs, kPasswordChars, typed, kEchoStars, kPromptTimeoutMs);
    // Taken as typed, punctuation and blanks included.
    static_assert(kPasswordChars <= decltype(password.text)::capacity);
    (void)password.text.assign(typed);  // read_line took at most kPasswordChars
    password.too_long = false;
  }
  say_newlines(hs, 1, 0);
  if (r == -1) {
    if (logging_on(hs)) log_logoff(hs, kLogoffNoEntry);
    record_failure(hs, "no password", tried);
    return kLogonFailed;
  }

  const UserAccount& account = hs.tables.users[static_cast<std::size_t>(match)];
  if (password.matches(account.password.view())) {
    call_record(hs, "logon" + record_field("account", full_name(account.first_name.view(), account.last_name.view())) +
                        record_field("level", account.level));
    return static_cast<std::int16_t>(match);
  }
  say(hs, "\r\n\r\n\t\tInvalid Logon!!\r\n\r\n");
  if (logging_on(hs)) {
    // Never the password that was typed.
    log_write(hs, log_entry(LogEntry::kPasswordFailure));
    log_logoff(hs, kLogoffNoEntry);
  }
  record_failure(hs, "wrong password", tried);
  return kLogonFailed;
}
