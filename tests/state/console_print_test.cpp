/*
 * Checks that console_print passes text unchanged to the console of the machine attached to the
 * host state, and does nothing while none is attached.
 */
#include "sim/recording_console.h"
#include "state/console_print.h"

#include <gtest/gtest.h>

#include <memory>

#include "machine/console.h"
#include "machine/machine.h"
#include "sim/sim_machine.h"
#include "state/host_state.h"

namespace {

TEST(ConsolePrint, WritesToTheConsoleAndNothingWithoutAMachine) {
  auto hs = std::make_unique<HostState>();
  console_print(*hs, "no machine\n");  // nothing to write to, and no fault
  SimMachine sim{*hs};
  RecordingConsole console;
  sim.machine.console = console;
  console_print(*hs, "Debug ON\n");
  // An empty string adds nothing to the expected text.
  console_print(*hs, "");
  console_print(*hs, "\tResponse:OK\r\n");
  EXPECT_EQ(console.text(), "Debug ON\n\tResponse:OK\r\n");
}

}  // namespace
