#include "events/call_event.h"

#include "state/console_print.h"
#include "state/host_state.h"

// Dialing out and the scripted transfers are the next increment of the call
// events; until they land the event is reported and counted as run, so the
// exit time logic around it already behaves as it will.
void call_event_run(HostState& hs) {
  if (hs.call_debug == 1) console_print(hs, "Call event due: dialing out is not available yet\n");
}
