// The editor prompt after the text is typed: list, correct, insert and
// delete lines until the message is saved or abandoned.

#include <optional>
#include <string>

#include "base/accounts.h"
#include "base/record_fields.h"
#include "input/caller_io.h"
#include "log/call_record.h"
#include "mail/mail_editor.h"
#include "mail/mail_prompts.h"
#include "state/host_state.h"

namespace {

// Runs the prompt loop over the typed message until it is saved or given up. The loop holds what
// the editor commands share: `last`, the index of the final line, adjusted here after a delete or
// an insert, and the work buffer through which an insert hands back its text. A save that fails is
// reported and the prompt returns, so the caller can try again or abort; the call record gets its
// line only after the append succeeded.
void save_failed(HostState& hs, dos::AppendOutcome outcome) {
  say_newlines(hs, 2, 1);
  say(hs, outcome == dos::AppendOutcome::kNotOpened ? "\t\t >>> Error opening mailfile! <<<"
                                                     : "\t\t >>> Error writing mailfile! <<<");
  say_newlines(hs, 2, 0);
}

// The record's line of a message left: its kind, and for personal mail
// the account it went to.
std::string mail_event(const HostState& hs, const MailTarget& target) {
  switch (target.kind) {
    case MailKind::kPublic: return "mail kind=public";
    case MailKind::kComments: return "mail kind=comment";
    case MailKind::kPersonal: break;
  }
  std::string to;
  // An index outside the account table leaves the name empty instead of reading past the table.
  if (target.recipient >= 0 && target.recipient < static_cast<std::int16_t>(hs.tables.users.size())) {
    const UserAccount& u = hs.tables.users[static_cast<std::size_t>(target.recipient)];
    to = full_name(u.first_name.view(), u.last_name.view());
  }
  return "mail kind=personal" + record_field("to", to);
}

}  // namespace

bool mail_edit_and_save(HostState& hs, const MailTarget& target, std::int16_t last) {
  MailWork work;
  say_newlines(hs, 2, 0);
  for (;;) {
    say(hs, "    [S]ave, [A]bort, [L]ist, [I]nsert / [E]dit / [D]elete line? : ");
    std::optional<std::string> key = mail_answer(hs, 1, 1);
    if (!key) return false;
    // An empty answer becomes '\0', which matches no command and brings the prompt again.
    switch (key->empty() ? '\0' : (*key)[0]) {
      case 'D': case 'd': {
        std::int16_t r = mail_delete_line(hs, last, work);
        if (r < 0) return false;
        // `last` is an index: a message of one line has 0 here, and deleting that line makes it
        // -1.
        if (r == 1 && --last < 0) return false;  // its last line gone: nothing left to save
        break;
      }
      case 'E': case 'e':
        if (mail_edit_line(hs, last, work) < 0) return false;
        break;
      case 'I': case 'i':
        // With `last` at 19 the message has its 20 lines. mail_insert_line would return 0 without
        // a word, so the caller is told here.
        if (last + 1 >= kMailMaxLines) {
          say_newlines(hs, 1, 1);
          say(hs, "\t\tMessage at maximum line count!");
          say_newlines(hs, 2, 0);
          break;
        }
        if (mail_insert_line(hs, last, work) < 0) return false;
        // The result does not say whether a line went in; the buffer does, because
        // mail_insert_line empties it first and a heading left there by L cannot count.
        if (!work.empty()) ++last;
        break;
      case 'L': case 'l':
        mail_list(hs, target, last, work);
        break;
      case 'S': case 's': {
        dos::AppendOutcome outcome = mail_save(hs, target, last);
        if (outcome == dos::AppendOutcome::kAppended) {
          call_record(hs, mail_event(hs, target));
          return true;
        }
        save_failed(hs, outcome);
        break;
      }
      case 'A': case 'a':
        return false;
      default:
        break;
    }
  }
}
