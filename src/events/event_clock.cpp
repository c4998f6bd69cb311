/*
 * Compares the local time with the exit time and the call events' start times, running through
 * event_run the events that are due. Mode 0 does both; mode 1 tests only the exit time, over the
 * span since the mark. After an event with hour 99, mode 0 answers through mode 1.
 */
#include "events/event_clock.h"

#include <cstdint>

#include "comm/timers.h"
#include "events/call_event.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "state/host_state.h"

namespace {

int hhmm(int hour, int minute) { return hour * 100 + minute; }

}  // namespace

bool event_clock_watched(const HostState& hs) {
  return hs.settings.event_mode == 1 || hs.tables.call_event_defined == 1;
}

int event_poll(HostState& hs, int mode, bool* start_dir_lost) {
  if (mode == 1) {
    if (hs.settings.event_mode != 1) return 0;
    WallTime now = hs.machine->clock->local_time();
    int b = hhmm(hs.settings.event_hour, hs.settings.event_minute);
    int d = hhmm(hs.mark_hour, hs.mark_minute);
    int c = hhmm(now.hour, now.minute);
    if (d > c) {  // midnight has passed since the mark
      // Mark 23:50, exit 0:05, now 0:10: 5 becomes 2405 and 10 becomes 2410, so 2350 <= 2405 <=
      // 2410 holds. An exit at 23:55 stays 2355.
      if (b <= c) b += 2400;
      c += 2400;
    }
    return d <= b && b <= c ? 1 : 0;
  }

  // One reading serves the whole poll, also after a call event has run.
  WallTime now = hs.machine->clock->local_time();
  bool immediate_ran = false;
  auto run = [&](int i) {
    clock_mark(hs);
    if (!event_run(hs, i) && start_dir_lost != nullptr) *start_dir_lost = true;
  };
  for (int i = 0; i < hs.tables.call_event_count && i < static_cast<int>(hs.tables.call_events.size()); ++i) {
    CallEvent& ev = hs.tables.call_events[static_cast<std::size_t>(i)];
    if (ev.hour == now.hour) {
      if (ev.minute == now.minute) {
        run(i);
        ev.hour = -1;
      }
    } else if (ev.hour == 99) {
      run(i);
      // No clock hour equals -1, so the event cannot come due again.
      ev.hour = -1;
      immediate_ran = true;
    }
  }
  if (immediate_ran) return event_poll(hs, 1);
  return hs.settings.event_mode == 1 && hs.settings.event_hour == now.hour && hs.settings.event_minute == now.minute
             ? 1
             : 0;
}
