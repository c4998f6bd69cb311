// The V command: the accounts' names and nothing else of them.

#include "services/user_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "sim/sim_session.h"
#include "state/host_state.h"

namespace {

using testing::Not;
using testing::HasSubstr;

// Runs show_user_list on a simulated host built with its own accounts and view level, and compares
// what the line received after a mark byte for byte. One case expects a heading and a tab-indented
// name line for each account, the other the refusal alone.
TEST(UserList, TenAccountsTenLines) {
  std::string users;
  std::string lines;
  for (int i = 0; i < 10; ++i) {
    users += fmt::format("USER:FIRST{} LAST{} PASS{} {}\n", i, i, i, i);
    lines += fmt::format("\t\tFIRST{} LAST{}\r\n", i, i);
  }
  SimSession host(sim_config(users, "VIEW:5\n"));
  host.online_in("C:\\");
  host.hs.session.current_user = 5;
  // Taken once the caller is online, so that only the listing's own output is compared.
  const std::size_t from = host.mark();
  show_user_list(host.hs);
  const std::string got = host.received_from(from);
  EXPECT_EQ(got, "\r\n\r\n\r\n\t\tCurrent User list : \r\n\r\n" + lines);
  EXPECT_THAT(got, Not(HasSubstr("PASS")));
}

TEST(UserList, BelowTheViewLevel) {
  SimSession host(sim_config("USER:JOHN SMITH SECRET 5\nUSER:ANN SYSOP BOSS 10\n", "VIEW:10\n"));
  host.online_in("C:\\");
  const std::size_t from = host.mark();
  show_user_list(host.hs);
  EXPECT_EQ(host.received_from(from), "\r\n\r\n\r\n\a\tSorry! Insufficient security to view User list.\r\n\r\n");
}

}  // namespace
