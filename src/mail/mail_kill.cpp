// The K command: a whole mail file deleted after a confirmation.


#include "base/dos_text.h"
#include "dos/dosfs.h"
#include "input/caller_io.h"
#include "machine/machine.h"
#include "mail/mail.h"
#include "mail/mail_prompts.h"
#include "services/menus.h"
#include "state/host_state.h"

namespace {

// The kill menu shares its layout with the read menu, as mail_choice adds the public mail line and
// the final prompt itself.
constexpr MailMenu kKillMenu{"Select mail to delete :", "[P]ersonal mail (yours)", "[C]omments to the SysOp"};

struct KillTexts {
  std::string_view ready;
  std::string_view none;
};

KillTexts kill_texts(MailKind kind) {
  switch (kind) {
    case MailKind::kPersonal:
      return {"    Ready to delete ALL of your Personal mail. ", "No Personal mail to delete."};
    case MailKind::kPublic: return {"\tReady to delete ALL Public messages. ", "No Public messages to delete."};
    case MailKind::kComments: return {"\tReady to delete ALL SysOp Comments. ", "No SysOp Comments to delete."};
  }
  // Reached only by a value outside the three cases, which then yields two empty texts.
  return {};
}

void kill_file(HostState& hs, MailKind kind) {
  const KillTexts texts = kill_texts(kind);
  const std::string base = mail_base_name(hs, kind, hs.session.current_user);
  // Existence is tested before the question, so the caller is not asked to confirm deleting a file
  // that is not there.
  if (!mail_exists(hs, base)) {
    say(hs, "\t\t");
    say(hs, texts.none);
    say_newlines(hs, 2, 0);
    return;
  }
  say(hs, texts.ready);
  say(hs, " Continue ([Y]/{N}) ? : ");
  std::optional<char> answer = mail_key(hs);
  say_newlines(hs, 2, 0);
  // A time-out or lost carrier leaves no answer and ends here like a refusal, so the file is
  // removed only after a key that is_yes accepts.
  if (!answer || !is_yes(*answer)) return;
  if (hs.machine->fs->remove(mail_file_path(hs, base))) {
    say(hs, "\t\t\t\tMail deleted. ");
  } else {
    say(hs, "\t\t\tMail not deleted. ");
  }
  say_newlines(hs, 3, 0);
}

}  // namespace

void mail_kill(HostState& hs) {
  say_newlines(hs, 3, 0);
  std::optional<char> key = mail_choice(hs, kKillMenu);
  // No key and a key outside P, U and C both give no kind; neither branch below then runs and only
  // the closing pause is left.
  std::optional<MailKind> kind = key ? mail_kind_of(*key) : std::nullopt;
  const UserAccount& me = hs.tables.users[static_cast<std::size_t>(hs.session.current_user)];
  // Personal mail passes at every level; deleting public mail or comments takes the sysop level,
  // whereas mail_read asks it for comments alone.
  if (kind && *kind != MailKind::kPersonal && me.level < hs.settings.sysop_level) {
    say(hs, "\tSorry - Insufficient security level for SysOp function.");
    say_newlines(hs, 3, 0);
  } else if (kind) {
    kill_file(hs, *kind);
  }
  press_enter_unless_expert(hs, 60000);
}
