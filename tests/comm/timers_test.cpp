#include "comm/timers.h"

#include <gtest/gtest.h>

#include "machine/machine.h"
#include "sim/sim_host.h"

namespace {

struct DeadlineCase {
  std::int64_t now_ms;  // monotonic reading when the deadline starts
  std::int32_t duration;
  std::int32_t seconds;
  std::int16_t ms;
};

TEST(Deadline, SplitsRoundsAndCarries) {
  const DeadlineCase cases[] = {
      {10, 950, 1, 0},           // 960 falls in the last 49 ms: next whole second
      {40, 950, 1, 0},           // 990 as well
      {20, 930, 0, 950},         // 950 stays
      {990, 1999, 2, 989},       // 1 s + 999: 1989, carried
      {500, 451, 1, 0},          // 951, the lower end of the rounding
      {500, 450, 0, 950},        // 950 is not rounded
      {500, 500, 1, 0},          // 1000, the upper end of the rounding
      {500, 501, 1, 1},          // 1001 carries
      {0, 0, 0, 0},
      {7, 0, 0, 0},              // readings come in steps of 10 ms
      {123456789, 3600000, 127056, 780},
      {5000, -300, 5, -300},     // a negative duration is already over
      {0, 32767999, 32768, 0},   // the longest duration the 16-bit seconds hold
  };
  for (const DeadlineCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.now_ms << " + " << c.duration);
    SimHost h;
    h.sim.clock.set_monotonic(c.now_ms);
    deadline_set(*h.hs, c.duration);
    EXPECT_EQ(h.hs->comm.deadline.seconds, c.seconds);
    EXPECT_EQ(h.hs->comm.deadline.ms, c.ms);
  }
}

TEST(Deadline, PassesOnlyStrictlyAfterAndStaysPassed) {
  SimHost h;
  h.sim.clock.set_monotonic(86399900);  // 23:59:59.90 of the first day
  deadline_set(*h.hs, 500);
  EXPECT_EQ(h.hs->comm.deadline.seconds, 86400);
  EXPECT_EQ(h.hs->comm.deadline.ms, 400);
  h.sim.clock.set_monotonic(86400409);
  EXPECT_EQ(deadline_passed(*h.hs), 0) << "an equal reading has not passed";
  h.sim.clock.set_monotonic(86400410);
  EXPECT_EQ(deadline_passed(*h.hs), 1);
  h.sim.clock.set_monotonic(90000000);
  EXPECT_EQ(deadline_passed(*h.hs), 1);
  EXPECT_EQ(deadline_passed(*h.hs), 1);
}

TEST(Deadline, ZeroPassesAtTheNextDifferentReading) {
  SimHost h;
  h.sim.clock.set_monotonic(1000);
  deadline_set(*h.hs, 0);
  h.sim.clock.set_monotonic(1009);
  EXPECT_EQ(deadline_passed(*h.hs), 0);
  h.sim.clock.set_monotonic(1010);
  EXPECT_EQ(deadline_passed(*h.hs), 1);
}

// The simulation jumps to deadline_due_ms(); it must be exactly the first
// moment deadline_passed() says 1.
TEST(Deadline, DueTimeIsTheFirstPassingReading) {
  SimHost h;
  for (std::int64_t start = 0; start < 2000; start += 7) {
    for (std::int32_t d : {-20, 0, 5, 49, 950, 951, 999, 1000, 1999, 2500}) {
      h.sim.clock.set_monotonic(start);
      deadline_set(*h.hs, d);
      std::int64_t due = deadline_due_ms(*h.hs);
      h.sim.clock.set_monotonic(due);
      ASSERT_EQ(deadline_passed(*h.hs), 1) << start << " + " << d;
      if (due - 1 >= 0) {
        h.sim.clock.set_monotonic(due - 1);
        ASSERT_EQ(deadline_passed(*h.hs), 0) << start << " + " << d;
      }
    }
  }
}

TEST(Deadline, DelayWaitsOnTheIdlePump) {
  SimHost h;
  int turns = 0;
  h.sim.machine.idle = [&] {
    ++turns;
    h.sim.idle();
  };
  h.sim.clock.set_monotonic(20);
  delay_ms(*h.hs, 930);  // until 950 has passed
  EXPECT_EQ(h.sim.now(), 960);
  EXPECT_GE(turns, 1);
  delay_ms(*h.hs, 30);  // 990: rounded up to the whole second
  EXPECT_EQ(h.sim.now(), 1010);
}

// The production pump sleeps until the host's deadline, and not past it; a
// deadline already passed is no reason to wake.
TEST(DeadlinePumpSource, GivesThePumpTheDeadlineUntilItPasses) {
  SimHost h;
  DeadlinePumpSource source(*h.hs);
  h.sim.run_for(1000);
  EXPECT_EQ(source.next_wakeup_ms(), -1) << "no deadline yet";
  deadline_set(*h.hs, 250);
  EXPECT_EQ(source.next_wakeup_ms(), deadline_due_ms(*h.hs));
  EXPECT_GT(source.next_wakeup_ms(), h.sim.now());
  delay_ms(*h.hs, 250);
  EXPECT_EQ(source.next_wakeup_ms(), -1);
  deadline_set(*h.hs, 250);
  Machine* machine = h.hs->machine;
  h.hs->machine = nullptr;
  EXPECT_EQ(source.next_wakeup_ms(), -1) << "no machine, no clock";
  h.hs->machine = machine;
}

}  // namespace
