// The E command and the comment at logoff: the kind and recipient chosen,
// the text typed with the line editor, then corrected and saved.

#include <string>

#include "base/accounts.h"
#include "input/caller_io.h"
#include "input/edit_line.h"
#include "mail/mail.h"
#include "mail/mail_editor.h"
#include "mail/mail_prompts.h"
#include "services/menus.h"
#include "state/host_state.h"

namespace {

constexpr MailMenu kEnterMenu{"Select a mail message type :", "[P]ersonal mail (private)", "[C]omment to the SysOp"};
constexpr std::int16_t kRecipientChars = 48;

// The caller's level against a threshold; below it the caller is told and
// nothing is written.
bool allowed(HostState& hs, std::int16_t level, std::string_view refusal) {
  if (hs.tables.users[static_cast<std::size_t>(hs.session.current_user)].level >= level) return true;
  say_newlines(hs, 1, 1);
  say(hs, "\t");
  say(hs, refusal);
  say_newlines(hs, 1, 0);
  press_enter_unless_expert(hs, 60000);
  return false;
}

// The kind (and recipient) from the command line or the menu; nothing when
// no message is to be written.
std::optional<MailTarget> choose_target(HostState& hs) {
  std::optional<char> key = mail_choice(hs, kEnterMenu);
  if (!key || *key == '\0') return std::nullopt;
  std::optional<MailKind> kind = mail_kind_of(*key);
  if (!kind) return std::nullopt;
  MailTarget target{*kind, -1};
  if (*kind == MailKind::kPersonal) {
    if (!allowed(hs, hs.settings.private_level, "Sorry! Insufficient security to leave a private message.")) {
      return std::nullopt;
    }
    BoundedText<15> first;
    BoundedText<30> last;
    target.recipient = mail_choose_recipient(hs, first, last);
    if (target.recipient < 0) return std::nullopt;
  } else if (*kind == MailKind::kPublic) {
    if (!allowed(hs, hs.settings.public_level, "Sorry! Insufficient security to leave a public message.")) {
      return std::nullopt;
    }
  }
  return target;
}

void show_instructions(HostState& hs) {
  say_newlines(hs, 2, 0);
  say(hs, "      Enter the text of your message (20 lines maximum). Your input\r\n");
  say(hs, "      will automatically wrap to the next line. Enter a blank line\r\n");
  say(hs, "      when finished. DO NOT enter a period in the first column.\r\n");
  say_newlines(hs, 2, 0);
  say(hs, kMailRuler);
  say_newlines(hs, 1, 0);
}

}  // namespace

std::int16_t mail_choose_recipient(HostState& hs, BoundedText<15>& first, BoundedText<30>& last) {
  first.clear();
  last.clear();
  say_newlines(hs, 1, 0);
  say(hs, "\tSend message to : ");
  std::string answer;
  if (hs.session.local_mode != 0) {
    read_local_line(hs, kRecipientChars, answer, kEchoChars);
    if (answer.empty()) return -1;
  } else if (read_line(hs, kRecipientChars, answer, kEchoChars, 60000) != 0) {
    return -1;
  }
  // The words whole, however long: one too long for a name field matches
  // no account rather than being cut into one that does.
  std::string first_word;
  std::string last_word;
  std::int16_t next = next_word(first_word, answer, 0);
  if (next > 0) next_word(last_word, answer, next);
  if (first_word.empty()) return -2;
  first.assign_cut(first_word);
  last.assign_cut(last_word);

  const std::int16_t found = find_account(hs.tables.users, hs.tables.user_count, first_word, last_word);
  if (found >= 0) return found;
  say_newlines(hs, 2, 1);
  say(hs, "\tSorry! Could not find ");
  say(hs, answer);
  say_newlines(hs, 2, 0);
  press_enter_unless_expert(hs, 60000);
  return -1;
}

void mail_enter(HostState& hs, std::int16_t comment_only) {
  say_newlines(hs, 2, 0);
  for (BoundedText<84>& line : hs.lines) line.clear();
  std::optional<MailTarget> target =
      comment_only == 1 ? std::optional<MailTarget>(MailTarget{MailKind::kComments, -1}) : choose_target(hs);
  if (!target) return;
  show_instructions(hs);
  std::int16_t last = edit_line(hs, kMessageWidth, kEditMessage, 60000);
  if (last < 0) return;
  mail_edit_and_save(hs, *target, last);
}
