#include "services/personal_dir.h"

#include <string>

#include "base/dos_text.h"
#include "dos/dosfs.h"
#include "input/caller_io.h"
#include "machine/machine.h"
#include "services/file_area.h"
#include "services/menus.h"
#include "state/host_state.h"

namespace {

void answer(HostState& hs, std::int16_t bell, std::string_view text) {
  say_newlines(hs, 1, bell);
  say(hs, text);
  say_newlines(hs, 1, 0);
  press_enter_unless_expert(hs, 60000);
}

void back_to_where_the_caller_was(HostState& hs) {
  dos::Fs& fs = *hs.machine->fs;
  const std::string_view dir = hs.session.before_personal_dir.view();
  fs.select_drive(ascii_upper(dir.empty() ? '\0' : dir[0]) - 'A');
  fs.change_dir(dir);
}

}  // namespace

std::int16_t enter_personal_dir(HostState& hs) {
  if (hs.settings.personal_root.empty()) {
    answer(hs, 1, "\t Personal Directories are not enabled.");
    return 0;
  }
  if (caller_level(hs) < hs.settings.personal_level) {
    answer(hs, 1, "\t Insufficient security to access a Personal Directory.");
    return 0;
  }

  // Built as personal_dirs_prepare made it; the command line keeps the M.
  const std::string path =
      dos_path_join(hs.settings.personal_root.view(),
                    hs.tables.users[static_cast<std::size_t>(hs.session.current_user)].mail_name.view());

  dos::Fs& fs = *hs.machine->fs;
  hs.session.before_personal_dir.assign_cut(fs.current_dir());  // a current directory always fits
  const int drive = ascii_upper(hs.settings.personal_root[0]) - 'A';
  fs.select_drive(drive);
  if (fs.current_drive() == drive && fs.change_dir(path)) {
    answer(hs, 0, "\t You're now in your Personal Directory.");
    return 1;
  }
  back_to_where_the_caller_was(hs);
  answer(hs, 1, "\t Unable to move to your Personal Directory.");
  return 0;
}

void leave_personal_dir(HostState& hs) {
  back_to_where_the_caller_was(hs);
  answer(hs, 0, "\t You've exited your Personal Directory.");
}
