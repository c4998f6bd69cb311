/*
 * Checks the caller's level, then sends either a refusal or the account names straight from the
 * user table, and ends both ways at the same pause.
 */
#include "services/user_list.h"

#include <fmt/format.h>

#include "input/caller_io.h"
#include "services/file_area.h"
#include "services/menus.h"
#include "state/host_state.h"

void show_user_list(HostState& hs) {
  if (caller_level(hs) < hs.settings.view_level) {
    say_newlines(hs, 3, 1);
    say(hs, "\tSorry! Insufficient security to view User list.");
    say_newlines(hs, 2, 0);
  } else {
    say_newlines(hs, 3, 0);
    say(hs, "\t\tCurrent User list : ");
    say_newlines(hs, 2, 0);
    // Bounded by the table's size as well as user_count, so a count that is too large cannot index
    // past the array.
    for (std::int16_t i = 0; i < hs.tables.user_count && i < static_cast<std::int16_t>(hs.tables.users.size()); ++i) {
      const UserAccount& u = hs.tables.users[static_cast<std::size_t>(i)];
      say(hs, fmt::format("\t\t{} {}", u.first_name.view(), u.last_name.view()));
      say_newlines(hs, 1, 0);
    }
  }
  press_enter_unless_expert(hs, 60000);
}
