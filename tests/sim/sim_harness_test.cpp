// The harness itself: later tests rely on its clock jumping to what is due,
// its scripts failing loudly, and its wall clock.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "comm/modem.h"
#include "comm/serial_port.h"
#include "comm/timers.h"
#include "sim/sim_host.h"
#include "sim/sim_session.h"

namespace {

TEST(SimHarness, IdleJumpsToTheNextScriptedStepOrDeadline) {
  SimHost h;
  h.sim.caller.wait(120000).then([&] { h.sim.line.send("!"); });
  std::int64_t start = h.sim.now();
  EXPECT_EQ(port_get_byte_wait(*h.hs, 3600000), '!');
  EXPECT_EQ(h.since(start), 120000) << "two minutes of silence, in one jump";

  start = h.sim.now();
  EXPECT_EQ(port_get_byte_wait(*h.hs, 90000), -1);
  EXPECT_EQ(h.since(start), 90010);
}

TEST(SimHarness, ACallerDialogue) {
  SimHost h;
  port_configure(*h.hs, h.port(), 2400, 'N', 8, 1);
  h.sim.caller.ring().expect("Hello").type("hi there\r").silence(70000).drop_carrier();

  modem_read_response(*h.hs, 5000);
  ASSERT_EQ(h.hs->response.view(), "RING");
  modem_send(*h.hs, "ATA\r", 1000);
  modem_read_response(*h.hs, 10000);
  modem_connect(*h.hs);
  ASSERT_EQ(h.hs->session.connect_baud, 2400);
  modem_send(*h.hs, "Hello\r\n", 1000);
  std::string typed;
  for (int b; (b = port_get_byte_wait(*h.hs, 10000)) != '\r';) typed += static_cast<char>(b);
  EXPECT_EQ(typed, "hi there");
  std::int64_t start = h.sim.now();
  while (port_carrier(h.port())) h.sim.idle();
  EXPECT_EQ(h.since(start), 70000);
  modem_read_response(*h.hs, 1000);
  EXPECT_EQ(h.hs->response.view(), "NO CARRIER");
  EXPECT_TRUE(h.sim.caller.done());
}

TEST(SimHarness, AnUnmetExpectFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        SimHost h;
        h.sim.caller.expect("never sent", 5000);
        h.sim.run_for(6000);
        EXPECT_TRUE(h.sim.caller.failed());
      },
      "never sent");
}

TEST(SimHarness, AWaitWithNothingDueEndsAtTheLimit) {
  SimHost h;
  h.sim.set_limit_ms(60000);
  h.sim.line.set_accepting(false);
  h.hs->settings.tx_prime = 0;
  port_put_byte(*h.hs, 'x', h.port());
  EXPECT_THROW(port_wait_sent(*h.hs, h.port()), SimRunaway);
}

TEST(VirtualClock, WallClockRunsWithTheMonotonicOne) {
  VirtualClock clock;
  clock.set_wall(WallTime{1999, 12, 31, 23, 59, 59, 5});
  clock.advance(1500);
  WallTime w = clock.local_time();
  EXPECT_EQ(w.year, 2000);
  EXPECT_EQ(w.month, 1);
  EXPECT_EQ(w.day, 1);
  EXPECT_EQ(w.hour, 0);
  EXPECT_EQ(w.minute, 0);
  EXPECT_EQ(w.second, 0);
  EXPECT_EQ(w.weekday, 6);  // a Saturday
  clock.advance(59LL * 86400 * 1000);
  w = clock.local_time();
  EXPECT_EQ(w.month, 2);
  EXPECT_EQ(w.day, 29);  // 2000 was a leap year
  EXPECT_EQ(w.weekday, 2);
}

}  // namespace

namespace {

// The dialogue of the design notes, as written: a host from a
// configuration, a caller who rings, types, falls silent and answers, and
// the host's own waiting loop until everything is played out.
TEST(SimHarness, AWholeCallFromTheRing) {
  SimSession host(sim_config("USER:JOHN SMITH SECRET 5\n"));
  host.caller()
      .ring().expect("Enter First Name").type("john smith secret\r")
      .expect("Select : ").silence(2 * 60 * 1000).expect("comment").type("N\r");
  host.run_until_idle();
  EXPECT_TRUE(host.caller().done());
  EXPECT_FALSE(host.caller().failed());
  EXPECT_THAT(host.log(), testing::HasSubstr("\tFell asleep on "));
  EXPECT_FALSE(host.sim.modem.online()) << "the host hung up";
}

// A second caller while the line is held meets the exchange's busy tone:
// nothing of it reaches the host, whose caller carries on undisturbed.
TEST(SimHarness, ASecondCallerDuringACallIsBusy) {
  SimSession host(sim_config("USER:JOHN SMITH SECRET 5\n"));
  host.caller()
      .ring().then([&] { host.sim.modem.another_caller(); })
      .expect("Enter First Name").then([&] { host.sim.modem.another_caller(); })
      .type("john smith secret\r").expect("Select : ").then([&] { host.sim.modem.another_caller(); })
      .wait(5000).type("G\r").expect("comment").type("N\r");
  host.run_until_idle();
  EXPECT_FALSE(host.caller().failed());
  EXPECT_EQ(host.sim.modem.busy_callers(), 3);
  EXPECT_EQ(host.received().find("Select : ", host.received().find("Select : ") + 1), std::string::npos)
      << "the host saw something and showed its menu again";
  EXPECT_THAT(host.log_masked(), testing::EndsWith("\r\nJOHN SMITH on at 2400 on <TS>\r\n\tOff normally on <TS>\r\n"));
  // Once the line is free, the next caller's call rings.
  host.sim.modem.another_caller();
  EXPECT_TRUE(host.sim.line.ring_indicator());
  EXPECT_EQ(host.sim.modem.busy_callers(), 3);
}

}  // namespace
