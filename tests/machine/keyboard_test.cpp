#include "machine/keyboard.h"

#include <gtest/gtest.h>

#include <csignal>

#include "machine/machine.h"
#include "real/tty/terminal_signals.h"
#include "sim/scripted_keyboard.h"
#include "sim/sim_machine.h"
#include "state/host_state.h"

namespace {

TEST(Keyboard, WaitTurnsThePumpUntilAKeyComes) {
  ScriptedKeyboard keys;
  HostState hs;
  SimMachine sim{hs};
  Machine& m = sim.machine;  // with an idle of its own that counts its turns
  m.keyboard = keys;
  m.termination = termination_requested;  // as the production machine has it
  int turns = 0;
  m.idle = [&] {
    if (++turns == 3) keys.press_extended(pc_key::kF1);
  };
  EXPECT_EQ(keyboard_wait_key(m), 0);
  EXPECT_EQ(keyboard_wait_key(m), pc_key::kF1);
  EXPECT_EQ(turns, 3);
}

TEST(Keyboard, WaitGivesUpWhenTheHostIsToldToEnd) {
  install_termination_signals();
  ScriptedKeyboard keys;
  HostState hs;
  SimMachine sim{hs};
  Machine& m = sim.machine;  // a real SIGTERM seen by production's termination
  m.keyboard = keys;
  m.termination = termination_requested;  // as the production machine has it
  int turns = 0;
  m.idle = [&] {
    if (++turns == 2) std::raise(SIGTERM);
    ASSERT_LT(turns, 10);
  };
  EXPECT_EQ(keyboard_wait_key(m), -1);
  EXPECT_EQ(termination_requested(), SIGTERM);
  clear_termination_request();
  EXPECT_EQ(termination_requested(), 0);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, SIG_DFL);
}

}  // namespace
