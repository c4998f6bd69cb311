/*
 * Text put on the console reaches both the record and video memory, while the waiting screen shows
 * in video memory and leaves the record unchanged. An extended key takes two reads, 0 and then its
 * scan code.
 */
#include <gtest/gtest.h>

#include "pc/screen_text.h"
#include "screen/screen.h"
#include "screen/waiting_screen.h"
#include "sim/sim_machine.h"
#include "state/host_state.h"

TEST(SimScreen, ConsoleTextIsRecordedAndShownOnTheLocalScreen) {
  HostState hs;
  SimMachine sim(hs);
  screen_init(hs);
  hs.machine->console->put_text("Debug ON\n");
  waiting_screen(hs);
  EXPECT_EQ(sim.console.text(), "Debug ON\n");
  EXPECT_EQ(screen_row(sim.video, 1).substr(0, 8), "Debug ON");
  EXPECT_EQ(screen_row(sim.video, 11).substr(32, 16), "Waiting for Ring");
  sim.keyboard.press_extended(59);
  ASSERT_TRUE(hs.machine->keyboard->key_waiting());
  EXPECT_EQ(hs.machine->keyboard->read_key(), 0);
  EXPECT_EQ(hs.machine->keyboard->read_key(), 59);
}
