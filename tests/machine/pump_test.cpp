#include "machine/pump.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/virtual_clock.h"

namespace {

// Notes its calls in a shared log; always due, so no turn waits in poll().
struct Noting : PumpSource {
  Noting(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
  void service(const std::vector<pollfd>&, std::int64_t) override {
    log.push_back(name + ".service");
    if (on_service) on_service();
  }
  void after_turn() override { log.push_back(name + ".after"); }
  std::int64_t next_wakeup_ms() override { return 0; }
  std::string name;
  std::vector<std::string>& log;
  std::function<void()> on_service;
};

// What one source hands another during the turn leaves in the first one's
// after_turn, once everybody had their service.
TEST(Pump, AfterTurnFollowsEveryServiceInOrder) {
  VirtualClock clock;
  Pump pump(clock);
  std::vector<std::string> log;
  Noting line("line", log), port("port", log);
  pump.add(&line);
  pump.add(&port);
  pump.idle();
  EXPECT_EQ(log, (std::vector<std::string>{"line.service", "port.service", "line.after", "port.after"}));
}

TEST(Pump, ASourceRemovedDuringTheTurnGetsNoAfterTurn) {
  VirtualClock clock;
  Pump pump(clock);
  std::vector<std::string> log;
  Noting a("a", log), b("b", log);
  a.on_service = [&] { pump.remove(&b); };
  pump.add(&a);
  pump.add(&b);
  pump.idle();
  EXPECT_EQ(log, (std::vector<std::string>{"a.service", "b.service", "a.after"}));
  log.clear();
  pump.idle();
  EXPECT_EQ(log, (std::vector<std::string>{"a.service", "a.after"}));
}

// Each turn begins with before_wait, the last source first (the port hands
// its ring to the line before the line sends), then the wait. A source whose
// bytes left there and made room the host may be waiting for ends the turn
// before the wait, so the host's loop looks again instead of sleeping.
TEST(Pump, BeforeWaitGoesLastSourceFirstAndRoomItMadeEndsTheTurn) {
  VirtualClock clock;
  std::vector<std::string> log;
  Pump pump(clock, -1, [&](std::vector<pollfd>&, std::int64_t ms) { log.push_back("wait " + std::to_string(ms)); });
  struct Flushing : PumpSource {
    Flushing(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    bool before_wait() override {
      log.push_back(name + ".before");
      return made_room;
    }
    void service(const std::vector<pollfd>&, std::int64_t) override { log.push_back(name + ".service"); }
    std::string name;
    std::vector<std::string>& log;
    bool made_room = false;
  };
  Flushing line("line", log), port("port", log);
  pump.add(&line);
  pump.add(&port);

  pump.idle();
  EXPECT_EQ(log, (std::vector<std::string>{"port.before", "line.before", "wait -1", "line.service", "port.service"}));

  log.clear();
  port.made_room = true;
  pump.idle();
  EXPECT_EQ(log, (std::vector<std::string>{"port.before", "line.before"})) << "every source hands on, then the turn ends";
}

}  // namespace
