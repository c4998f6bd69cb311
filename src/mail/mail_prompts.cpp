/*
 * Turns what the caller types into values the mail commands can act on. mail_choice takes a key
 * from the command line or, when that is too short, from a menu by way of mail_key, and
 * mail_kind_of maps the key to a kind. A missing answer stays distinct from an empty one
 * throughout: nullopt against '\0' or an empty string.
 */
#include "mail/mail_prompts.h"

#include <algorithm>
#include <string>

#include "base/bounded_text.h"
#include "input/caller_io.h"
#include "services/file_area.h"
#include "services/menus.h"
#include "state/host_state.h"

namespace {
constexpr std::int32_t kAnswerMs = 60000;
constexpr long kNumberBound = 1000000000L;  // far past every line number
}  // namespace

std::optional<char> mail_key(HostState& hs) {
  std::string answer;
  if (hs.session.local_mode != 0) {
    read_local_line(hs, 1, answer, kEchoChars);
  } else if (read_line(hs, 1, answer, kEchoChars, kAnswerMs) != 0) {
    return std::nullopt;
  }
  return answer.empty() ? '\0' : answer[0];
}

std::optional<std::string> mail_answer(HostState& hs, std::int16_t m, std::int16_t line_ends) {
  std::string answer;
  std::int16_t r = read_line(hs, m, answer, kEchoChars, kAnswerMs);
  // The line ends go out before the result is tested, so they are sent after a time-out as well.
  say_newlines(hs, line_ends, 0);
  if (r != 0) return std::nullopt;
  return answer;
}

std::optional<char> mail_choice(HostState& hs, const MailMenu& menu) {
  // Indexes count from 0, so 2 below is the third character, and a shorter command line holds no
  // choice.
  if (hs.response.size() >= 3) {
    BoundedText<1> third;
    command_argument(hs.response, third, 2, 1);
    return third[0];
  }
  hs.response.clear();
  const std::string indent(23, ' ');
  say_newlines(hs, 2, 0);
  say(hs, std::string(16, ' ') + std::string(menu.heading) + "\r\n\r\n");
  say(hs, indent + std::string(menu.personal) + "\r\n");
  say(hs, indent + "p[U]blic mail\r\n");
  say(hs, indent + std::string(menu.comments) + "\r\n\r\n");
  say(hs, indent + "Select One : ");
  std::optional<char> key = mail_key(hs);
  say_newlines(hs, 1, 0);
  return key;
}

std::optional<MailKind> mail_kind_of(char key) {
  switch (key) {
    case 'P': case 'p': return MailKind::kPersonal;
    case 'U': case 'u': return MailKind::kPublic;
    case 'C': case 'c': return MailKind::kComments;
    default: return std::nullopt;
  }
}

long mail_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  // The sign is stepped over whether it is plus or minus, and digits must follow it directly:
  // "-12abc" gives -12, "- 5" gives 0.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Clamping at every digit keeps n at 1000000000 or less, so the next step reaches at most
    // 10000000009 before it is cut back, which a 64-bit long holds.
    n = std::min(n * 10 + (text[i] - '0'), kNumberBound);
  }
  return negative ? -n : n;
}
