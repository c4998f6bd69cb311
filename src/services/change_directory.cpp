// The C command: a new directory or drive for the caller, under the access
// rule.

#include <string>

#include "base/dos_text.h"
#include "dos/dosfs.h"
#include "input/caller_io.h"
#include "machine/machine.h"
#include "services/file_area.h"
#include "services/file_commands.h"
#include "services/menus.h"
#include "state/host_state.h"

namespace {

constexpr std::int16_t kPathChars = 63;

void refuse(HostState& hs, std::string_view text, std::int16_t closing_newlines) {
  say_newlines(hs, 2, 1);
  say(hs, text);
  say_newlines(hs, closing_newlines, 0);
}

}  // namespace

void change_directory(HostState& hs) {
  dos::Fs& fs = *hs.machine->fs;
  BoundedText<kPathChars> path;

  // Comes before the level comparison, so a setting above 10 shuts the command even to a caller
  // whose level would reach it.
  if (hs.settings.chdir_level > 10) {
    refuse(hs, "\t\tChange Directory function not enabled by SysOp", 2);
  } else if (caller_level(hs) < hs.settings.chdir_level) {
    refuse(hs, "\tSorry - You do not have permission to Change Directories", 2);
  } else {
    // A response of more than two characters carries the path with it; a bare C leads to the
    // prompt.
    if (hs.response.size() > 2) {
      command_argument(hs.response, path, 2, kPathChars);
    } else {
      say_newlines(hs, 2, 0);
      say(hs, " Enter new path : ");
      // Whatever was typed before a time-out is used.
      if (hs.session.local_mode != 0) {
        read_local_line(hs, kPathChars, path, kEchoChars);
      } else {
        read_line(hs, kPathChars, path, kEchoChars, 60000);
      }
    }

    if (path.empty()) {
      say_newlines(hs, 1, 0);
    } else {
      // Keeps what stands before the first blank; without one, find gives npos and substr takes it
      // all.
      std::string work(path.view().substr(0, path.view().find(' ')));
      bool go = true;
      if (work.size() == 2 && work[1] == ':') {
        upper_case(work);
        // The drive's rule is asked before the drive is selected.
        if (check_drive_access(hs, work[0]) == -1) {
          refuse(hs, "\tInsufficient security or path not found", 1);
          go = false;
        } else {
          // The drive's own current directory is where the caller goes.
          const int here = fs.current_drive();
          const int drive = work[0] - 'A';
          // A drive that cannot be selected leaves work as the bare letter and colon, and
          // change_to_path then reports it.
          if (fs.select_drive(drive) && fs.current_drive() == drive) work = fs.current_dir(drive);
          // Goes back first, so that change_to_path notes the caller's real place as the one to
          // return to after a refusal.
          fs.select_drive(here);
        }
      }
      // On failure change_to_path has already told the caller why.
      if (go && change_to_path(hs, work) == 0) {
        say_newlines(hs, 2, 0);
        say(hs, "\t\tDirectory change successful");
        say_newlines(hs, 1, 0);
      }
    }
  }

  press_enter_unless_expert(hs, 120000);
  hs.response.clear();
}
