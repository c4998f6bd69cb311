/*
 * Passes text to the machine's console and drops it silently when there is none.
 */
#include "state/console_print.h"

#include "platform/console.h"
#include "platform/machine.h"
#include "state/host_state.h"

void console_print(HostState& hs, std::string_view text) {
  if (hs.machine != nullptr && hs.machine->console != nullptr) hs.machine->console->put_text(text);
}
