#pragma once
// The small inputs the mail commands share: the choice of a kind of mail,
// a one-key answer and a line number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mail/mail.h"

struct HostState;

// The menu of a mail command: its heading and the lines of personal mail
// and comments (public mail reads the same in all three).
struct MailMenu {
  std::string_view heading;
  std::string_view personal;
  std::string_view comments;
};

// The choice of kind: the command line's third character when it has three
// or more (no menu), otherwise the menu and one key. The command line is
// emptied either way. Nothing when no answer came (a time-out or a lost
// carrier; a local answer always comes); '\0' for an empty answer.
std::optional<char> mail_choice(HostState& hs, const MailMenu& menu);
// The kind a key chooses (P, U or C in either case).
std::optional<MailKind> mail_kind_of(char key);

// A one-key answer: read_line of one character, echoed, 60 s, or in local
// mode read_local_line. Nothing on a time-out or lost carrier; '\0' for
// RETURN alone.
std::optional<char> mail_key(HostState& hs);
// A line of at most m characters (echoed, 60 s), then line_ends line
// ends; nothing on a time-out or lost carrier.
std::optional<std::string> mail_answer(HostState& hs, std::int16_t m, std::int16_t line_ends);

// The number a typed answer starts with, as the host always read one:
// blanks skipped, an optional sign, the digits up to the first other
// character; 0 when there are none. Far too many digits stop at a bound
// rather than overflowing.
long mail_number(std::string_view text);
