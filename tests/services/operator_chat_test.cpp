// The operator page (O) and the chat it opens.

#include "services/operator_chat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/keyboard.h"
#include "sim/sim_session.h"
#include "state/host_state.h"

namespace {

using testing::HasSubstr;
using testing::Not;

const std::string kUsers = "USER:JOHN SMITH SECRET 5\nUSER:ANN SYSOP BOSS 10\n";
const char kFirst[] = "Enter First Name";
const char kMenu[] = "Select : ";
const char kPaging[] = "\r\n\tPaging operator for 30 seconds. Press any key to cancel.\r\n";

std::size_t bells(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\a')); }

TEST(OperatorPage, FifteenBellsThenItEndsSilently) {
  SimSession host(sim_config(kUsers));
  host.online_in("C:\\");
  const std::size_t from = host.mark();
  const std::size_t console_from = host.console().size();
  const std::int64_t start = host.sim.now();
  page_operator(host.hs);
  const std::int64_t took = host.sim.now() - start;
  EXPECT_GE(took, 30000);
  EXPECT_LT(took, 31000);
  EXPECT_EQ(host.received_from(from), kPaging + std::string(15, '\a'));
  EXPECT_EQ(host.console().substr(console_from),
            "\n\tPaging operator for 30 seconds. Press any key to cancel.\n"
            "\n\tJOHN SMITH is Paging...\n\tSysOp - Press <F1> to initiate Chat, then <F1> to cancel\n" +
                std::string(15, '\a'));
}

TEST(OperatorPage, ACallersKeyEndsItAtOnceAndIsUsedUp) {
  SimSession host(sim_config(kUsers));
  std::int64_t keyed = 0;
  std::int64_t menu_again = 0;
  // Were the x left for the next prompt, the G after it would not end the
  // session.
  host.caller().expect(kFirst).type("john smith secret\r").expect(kMenu).type("O\r").expect(kPaging)
      .wait(3000).then([&] { keyed = host.sim.now(); }).type("x").expect(kMenu)
      .then([&] { menu_again = host.sim.now(); }).type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_LT(menu_again - keyed, 500);
  const std::string after = host.received().substr(host.received().find(kPaging));
  EXPECT_EQ(bells(after.substr(0, after.find(kMenu))), 2u);
  EXPECT_THAT(host.log_masked(), HasSubstr("\tOff normally on <TS>"));
}

TEST(OperatorPage, TheOperatorsF1EndsIt) {
  SimSession host(sim_config(kUsers));
  host.online_in("C:\\");
  // Other keys are read and ignored; F1 answers.
  host.keyboard().expect("is Paging...").wait(4500).type("q").press_extended(pc_key::kF1 + 1).wait(500)
      .press_extended(pc_key::kF1);
  const std::size_t from = host.mark();
  const std::int64_t start = host.sim.now();
  page_operator(host.hs);
  EXPECT_LT(host.sim.now() - start, 6000);
  EXPECT_TRUE(host.keyboard().done());
  EXPECT_EQ(bells(host.received_from(from)), 3u);
}

TEST(OperatorPage, WithChatOffTheOperatorIsUnavailable) {
  SimSession host(sim_config(kUsers, "CHAT:N\n"));
  host.online_in("C:\\");
  const std::size_t from = host.mark();
  const std::int64_t start = host.sim.now();
  page_operator(host.hs);
  EXPECT_LT(host.sim.now() - start, 100);
  EXPECT_EQ(host.received_from(from), "\r\n\tSorry! Operator is unavailable.\r\n");
}

TEST(OperatorPage, NothingInALocalSession) {
  SimSession host(sim_config(kUsers));
  host.keyboard().expect(kFirst).type("john smith secret\r").expect(kMenu).type("O\r").expect(kMenu)
      .type("G\r").expect("comment").type("N\r");
  host.local();
  EXPECT_TRUE(host.keyboard().done());
  const std::string& c = host.console();
  const std::size_t o = c.find("O\n");
  ASSERT_NE(o, std::string::npos);
  EXPECT_THAT(c.substr(o), Not(HasSubstr("Paging")));
  EXPECT_EQ(bells(c.substr(o)), 0u);
}

}  // namespace
