#include "events/event_clock.h"

#include <cstdint>

#include "core/host_state.h"
#include "platform/clock.h"
#include "platform/machine.h"

void clock_mark(HostState& hs) {
  WallTime now = hs.machine->clock->local_time();
  hs.mark_hour = static_cast<std::int16_t>(now.hour);
  hs.mark_minute = static_cast<std::int16_t>(now.minute);
}
