#include "events/event_clock.h"

#include "comm/timers.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/sim_machine.h"
#include "state/host_state.h"

namespace {

struct HM {
  int hour = -1;
  int minute = -1;
};

struct ClockHost {
  HostState hs;
  SimMachine sim{hs};

  // An exit time (hour -1: none) and a call event (hour -1: none), the mark
  // unset until the test or the poll sets it.
  ClockHost(HM exit, HM call) {
    sim.clock.hold_wall(WallTime{});
    hs.settings.event_hour = static_cast<std::int16_t>(exit.hour);
    hs.settings.event_minute = static_cast<std::int16_t>(exit.minute);
    hs.settings.event_mode = exit.hour >= 0 ? 1 : 0;
    if (call.hour >= 0) {
      hs.tables.call_events[0].hour = static_cast<std::int16_t>(call.hour);
      hs.tables.call_events[0].minute = static_cast<std::int16_t>(call.minute);
      hs.tables.call_event_count = 1;
      hs.tables.call_event_defined = 1;
    }
    hs.mark_hour = -1;
    hs.mark_minute = -1;
  }
  // One reading for each look at the wall clock, so a test sees exactly
  // which look saw which minute; the last one then stands.
  void readings(const std::vector<HM>& looks) {
    std::vector<WallTime> walls;
    for (HM hm : looks) {
      WallTime w;
      w.hour = hm.hour;
      w.minute = hm.minute;
      walls.push_back(w);
    }
    sim.clock.script_wall(walls);
  }
  void set_mark(HM m) {
    hs.mark_hour = static_cast<std::int16_t>(m.hour);
    hs.mark_minute = static_cast<std::int16_t>(m.minute);
  }
};

TEST(EventClock, MarkIsTheHourAndMinuteOfTheClock) {
  ClockHost h({}, {});
  h.readings({{23, 59}});
  clock_mark(h.hs);
  EXPECT_EQ(h.hs.mark_hour, 23);
  EXPECT_EQ(h.hs.mark_minute, 59);
}

TEST(EventClock, CatchUpAfterABusyStretch) {
  struct Case {
    const char* name;
    HM exit, mark, now;
    int result;
  };
  const Case cases[] = {
      {"a session from 02:20 to 02:45 across 02:30", {2, 30}, {2, 20}, {2, 45}, 1},
      {"exit in the mark's minute", {2, 20}, {2, 20}, {2, 45}, 1},
      {"exit in the present minute", {2, 45}, {2, 20}, {2, 45}, 1},
      {"exit the minute before the mark", {2, 19}, {2, 20}, {2, 45}, 0},
      {"exit the minute after now", {2, 46}, {2, 20}, {2, 45}, 0},
      {"23:50 to 00:10, exit 00:05", {0, 5}, {23, 50}, {0, 10}, 1},
      {"23:50 to 00:10, exit 23:55", {23, 55}, {23, 50}, {0, 10}, 1},
      {"23:50 to 00:10, exit 01:00", {1, 0}, {23, 50}, {0, 10}, 0},
      {"23:50 to 00:10, exit 23:45", {23, 45}, {23, 50}, {0, 10}, 0},
      {"23:50 to 00:10, exit 00:10", {0, 10}, {23, 50}, {0, 10}, 1},
      {"23:50 to 00:10, exit 23:50", {23, 50}, {23, 50}, {0, 10}, 1},
      {"23:50 to 00:10, exit 00:11", {0, 11}, {23, 50}, {0, 10}, 0},
      {"no exit time, only a call event", {}, {23, 50}, {0, 10}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockHost h(c.exit, {10, 0});
    h.set_mark(c.mark);
    h.readings({c.now});
    EXPECT_EQ(event_poll(h.hs, 1), c.result);
    // The catch-up runs no call event and leaves the mark alone.
    EXPECT_EQ(h.hs.tables.call_events[0].hour, 10);
    EXPECT_EQ(h.hs.mark_hour, c.mark.hour);
  }
}

TEST(EventClock, PollRunsDueCallEventsAndSeesTheExitMinute) {
  struct Case {
    const char* name;
    HM exit, call;
    std::vector<HM> readings;  // each look at the clock, in order
    int result;
    int call_hour_after;
    HM mark_after;  // {-1, -1}: not marked
  };
  const Case cases[] = {
      {"exit 02:30 polled at 02:29", {2, 30}, {}, {{2, 29}}, 0, -1, {}},
      {"exit 02:30 polled at 02:30", {2, 30}, {}, {{2, 30}}, 1, -1, {}},
      {"exit 02:30 polled at 02:31", {2, 30}, {}, {{2, 31}}, 0, -1, {}},
      {"exit 02:30 polled at 03:30", {2, 30}, {}, {{3, 30}}, 0, -1, {}},
      {"only a call event: it runs, the host goes on", {}, {10, 0}, {{10, 0}, {10, 0}}, 0, -1, {10, 0}},
      {"a call event due next minute waits", {}, {10, 1}, {{10, 0}}, 0, 10, {}},
      {"a call event due next hour waits", {}, {11, 0}, {{10, 0}}, 0, 11, {}},
      // The event's run lasts till 03:02; the poll's one reading still says 03:00.
      {"call event and exit at 03:00", {3, 0}, {3, 0}, {{3, 0}, {3, 0}, {3, 2}}, 1, -1, {3, 0}},
      // An immediate event: the catch-up decides, from its mark to the clock after it.
      {"immediate event, exit passed during its run", {10, 1}, {99, 0}, {{10, 0}, {10, 0}, {10, 3}}, 1, -1, {10, 0}},
      {"immediate event, exit later", {11, 0}, {99, 0}, {{10, 0}, {10, 0}, {10, 3}}, 0, -1, {10, 0}},
      {"immediate event, no exit time", {}, {99, 0}, {{10, 0}, {10, 0}, {10, 3}}, 0, -1, {10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockHost h(c.exit, c.call);
    h.readings(c.readings);
    EXPECT_EQ(event_poll(h.hs, 0), c.result);
    if (c.call.hour >= 0) {
      EXPECT_EQ(h.hs.tables.call_events[0].hour, c.call_hour_after);
    }
    EXPECT_EQ(h.hs.mark_hour, c.mark_after.hour);
    EXPECT_EQ(h.hs.mark_minute, c.mark_after.minute);
  }
}

TEST(EventClock, AnImmediateCallEventRunsAtTheFirstPollOnly) {
  ClockHost h({}, {99, 0});
  h.readings({{10, 0}, {10, 0}});
  EXPECT_EQ(event_poll(h.hs, 0), 0);
  EXPECT_EQ(h.hs.mark_hour, 10);
  EXPECT_EQ(h.hs.tables.call_events[0].hour, -1);

  // Every later poll, also one in the hour 99 would never show, runs nothing:
  // running marks the clock first, and the mark stays as it was.
  for (HM later : {HM{10, 1}, HM{23, 59}, HM{0, 0}}) {
    h.set_mark({7, 7});
    h.readings({later});
    EXPECT_EQ(event_poll(h.hs, 0), 0);
    EXPECT_EQ(h.hs.mark_hour, 7);
    EXPECT_EQ(h.hs.mark_minute, 7);
    EXPECT_EQ(h.hs.tables.call_events[0].hour, -1);
  }
}

TEST(EventClock, ATimedCallEventRunsOnceThoughItsMinuteLasts) {
  ClockHost h({}, {3, 0});
  h.readings({{3, 0}, {3, 0}});
  EXPECT_EQ(event_poll(h.hs, 0), 0);
  EXPECT_EQ(h.hs.tables.call_events[0].hour, -1);
  h.set_mark({7, 7});
  h.readings({{3, 0}});  // the next pass, still in the same minute
  EXPECT_EQ(event_poll(h.hs, 0), 0);
  EXPECT_EQ(h.hs.mark_hour, 7);
}

}  // namespace
