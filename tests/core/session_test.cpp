#include "core/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/sim_session.h"

namespace {

using testing::HasSubstr;
using testing::Not;

const std::string kUsers = "USER:JOHN SMITH SECRET 5\nUSER:ANN SYSOP BOSS 10\nUSER:NINE LEVEL NINE 9\n";

TEST(Session, GoodbyeLogsOffNormally) {
  SimSession host(sim_config(kUsers));
  host.caller().expect("Enter First Name").type("john smith secret\r").expect("Select : ").type("G\r")
      .expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_THAT(host.log(), HasSubstr("JOHN SMITH on at 2400 on "));
  EXPECT_THAT(host.log(), HasSubstr("\tOff normally on "));
  EXPECT_FALSE(host.flags.end_request);
}

}  // namespace
