/*
 * Pins two ways of storing the abort message: set_abort_message overwrites what is there, while
 * set_first_error writes only when its flag is still false, and then sets it.
 */
#include "state/abort_message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "state/host_state.h"

namespace {

TEST(AbortMessage, IsCutToItsFieldAndTheFirstErrorWins) {
  auto hs = std::make_unique<HostState>();
  // 98 characters, of which the field keeps the first 79.
  const std::string long_text = "Unable to access/create directory for " + std::string(60, 'X');
  set_abort_message(*hs, long_text);
  EXPECT_EQ(hs->abort_message.view(), long_text.substr(0, 79));
  set_abort_message(*hs, "Invalid COM Port");
  EXPECT_EQ(hs->abort_message, "Invalid COM Port");

  bool failed = false;
  set_first_error(*hs, failed, "Error accessing Start-up directory!");
  EXPECT_TRUE(failed);
  set_first_error(*hs, failed, "Modem would not restart\n");
  EXPECT_TRUE(failed);
  EXPECT_EQ(hs->abort_message, "Error accessing Start-up directory!");

  // An error already known keeps whatever message it left.
  set_first_error(*hs, failed, long_text);
  EXPECT_EQ(hs->abort_message, "Error accessing Start-up directory!");
  // The flag decides, not the stored text: once cleared, the next error replaces the old message.
  failed = false;
  set_first_error(*hs, failed, long_text);
  EXPECT_EQ(hs->abort_message.view(), long_text.substr(0, 79));
}

}  // namespace
