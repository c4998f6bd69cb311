#include "services/time_command.h"

#include <string>

#include "input/caller_io.h"
#include "log/timestamp.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "services/menus.h"
#include "state/host_state.h"

void show_time(HostState& hs) {
  hs.response.clear();
  WallTime now = hs.machine->clock->local_time();
  // The timestamp keeps the bare LF it ends with in the log.
  std::string stamp = timestamp_text(now) + "\n";
  say(hs, "\r\n\r\n\tCurrent system time is : ");
  say(hs, stamp);
  say_newlines(hs, 1, 0);
  press_enter_unless_expert(hs, 60000);
}
