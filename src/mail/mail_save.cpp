// Saving a message: appended to its mail file in one write and committed
// before the caller goes on, so a crash or a full disk never
// leaves half a message behind the ones before it.

#include <string>

#include <fmt/format.h>

#include "log/timestamp.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "mail/mail_editor.h"
#include "state/host_state.h"

dos::AppendOutcome mail_save(HostState& hs, const MailTarget& target, std::int16_t last) {
  const std::string base = mail_base_name(hs, target.kind, target.recipient);
  if (base.empty()) return dos::AppendOutcome::kNotOpened;
  const UserAccount& me = hs.tables.users[static_cast<std::size_t>(hs.session.current_user)];
  // The message whole, lines ending in '\n' (CR LF in the file).
  std::string message = fmt::format("FROM: {} {} on {}\n\n\n", me.first_name.view(), me.last_name.view(),
                                    timestamp_text(hs.machine->clock->local_time()));
  for (std::int16_t i = 0; i <= last && i < kMailMaxLines; ++i) {
    const std::string_view line = hs.lines[static_cast<std::size_t>(i)].view();
    // A line begun with "." ends a message on reading, and the line after
    // it would be read as the next message's header: the blank keeps it text.
    if (!line.empty() && line.front() == '.') message += ' ';
    message += line;
    message += '\n';
  }
  message += ".\n";
  return hs.machine->fs->append_committed(mail_file_path(hs, base), message, dos::FileKind::kText);
}
