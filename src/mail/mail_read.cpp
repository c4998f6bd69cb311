// The R command: one mail file shown from its first message on.

#include "base/mail_names.h"
#include "input/caller_io.h"
#include "mail/mail.h"
#include "mail/mail_prompts.h"
#include "services/menus.h"
#include "services/text_file.h"
#include "state/host_state.h"

namespace {

constexpr MailMenu kReadMenu{"Select mail to read :", "[P]ersonal mail", "[C]omments to the SysOp"};

std::string_view no_mail_text(MailKind kind) {
  switch (kind) {
    case MailKind::kPersonal: return "Sorry - no personal mail to read. ";
    case MailKind::kPublic: return "Sorry - no public mail to read. ";
    case MailKind::kComments: return "Sorry - no comments to the SysOp to read. ";
  }
  return {};
}

}  // namespace

void mail_read(HostState& hs) {
  std::optional<char> key = mail_choice(hs, kReadMenu);
  // With no answer the command ends at once, without the closing pause; an unknown key, even '\0',
  // still goes on to it.
  if (!key) return;
  std::optional<MailKind> kind = mail_kind_of(*key);
  const UserAccount& me = hs.tables.users[static_cast<std::size_t>(hs.session.current_user)];
  // Comparing the optional directly is false when it is empty, so an unknown key cannot bring up
  // the refusal. Public mail is open to every level here.
  if (kind == MailKind::kComments && me.level < hs.settings.sysop_level) {
    say_newlines(hs, 2, 1);
    say(hs, "\tSorry - Insufficient security level for SysOp function.");
    say_newlines(hs, 2, 0);
  } else if (kind) {
    std::string base = mail_base_name(hs, *kind, hs.session.current_user);
    // The empty name is tested first, so the extension alone is never passed on as a file name.
    // Any nonzero result from show_text_file is reported as no mail, whatever its cause.
    if (base.empty() || show_text_file(hs, base + std::string(kMailExtension), kTextMessage) != 0) {
      say_newlines(hs, 2, 0);
      say(hs, "\t\t");
      say(hs, no_mail_text(*kind));
      say_newlines(hs, 2, 0);
    }
  }
  press_enter_unless_expert(hs, 120000);
}
