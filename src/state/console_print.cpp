/*
 * Passes text on to the machine's console, or drops it while machine is null.
 */
#include "state/console_print.h"

#include "machine/console.h"
#include "machine/machine.h"
#include "state/host_state.h"

void console_print(HostState& hs, std::string_view text) {
  if (hs.machine != nullptr) hs.machine->console->put_text(text);
}
