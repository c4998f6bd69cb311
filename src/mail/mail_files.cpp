// Where the mail files lie, and the report of waiting mail after logon.

#include <memory>
#include <string>

#include "base/dos_text.h"
#include "base/mail_names.h"
#include "dos/dosfs.h"
#include "input/caller_io.h"
#include "machine/machine.h"
#include "mail/mail.h"
#include "services/menus.h"
#include "state/host_state.h"

// Builds mail file names and paths, and tells the caller after logon which mail is waiting.
// Existence is tested by opening the file through the machine's file layer, so a file that cannot
// be opened counts as no mail. mail_status looks at personal, public and operator mail in that
// order, and needs a valid current_user because it indexes the account table with it.
std::string mail_file_path(const HostState& hs, std::string_view base_name) {
  return dos_path_join(hs.boot_dir.view(), std::string(base_name) + std::string(kMailExtension));
}

std::string mail_base_name(const HostState& hs, MailKind kind, std::int16_t account) {
  switch (kind) {
    case MailKind::kPersonal:
      // An unknown account yields an empty name, which mail_exists answers with false.
      if (account < 0 || account >= static_cast<std::int16_t>(hs.tables.users.size())) return {};
      return hs.tables.users[static_cast<std::size_t>(account)].mail_name.str();
    case MailKind::kPublic: return std::string(kPublicMailName);
    case MailKind::kComments: return std::string(kCommentsMailName);
  }
  return {};
}

bool mail_exists(HostState& hs, std::string_view base_name) {
  // Without a base name the path would be the bare extension in the boot directory.
  if (base_name.empty()) return false;
  return hs.machine->fs->open(mail_file_path(hs, base_name), dos::OpenMode::kRead, dos::FileKind::kText) != nullptr;
}

void mail_status(HostState& hs) {
  const UserAccount& me = hs.tables.users[static_cast<std::size_t>(hs.session.current_user)];
  bool said = false;
  auto report = [&](std::string_view base, std::string_view line, std::int16_t bell) {
    if (!mail_exists(hs, base)) return;
    // The spacing and bell come once, before the first report; with only public mail waiting,
    // `bell` is 0.
    if (!said) say_newlines(hs, 3, bell);
    say(hs, "\t\t");
    say(hs, line);
    say_newlines(hs, 2, 0);
    said = true;
  };
  report(me.mail_name.view(), ">>> You have Personal mail waiting! <<<", 1);
  report(kPublicMailName, "     There is Public mail to read", 0);
  if (me.level >= hs.settings.sysop_level) report(kCommentsMailName, "   There are SysOp Comments to read", 0);
  if (said) press_enter(hs, 60000);
}
