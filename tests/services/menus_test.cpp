#include "services/menus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "comm/serial_port.h"
#include "sim/sim_session.h"
#include "state/host_state.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// A caller online at a host; each test works on what it receives from here.
struct Menus : testing::Test {
  Menus() : host(sim_config("USER:JOHN SMITH SECRET 5\n")) {
    host.answer();
    start_reading();
  }
  // What the caller received from here on.
  void start_reading() {
    // Output may still be queued at this point. Without the wait it would arrive after the mark
    // and be counted in the next got().
    port_wait_sent(host.hs, *host.hs.port);
    mark = host.received().size();
  }
  std::string got() {
    port_wait_sent(host.hs, *host.hs.port);
    return host.received().substr(mark);
  }
  std::vector<std::string> got_lines() {
    std::vector<std::string> lines;
    std::string all = got();
    std::size_t from = 0;
    // Stepping by 2 passes both characters of the line end. Two line ends in a row give an empty
    // element, so blank lines keep their place in the index.
    for (std::size_t at; (at = all.find("\r\n", from)) != std::string::npos; from = at + 2) {
      lines.push_back(all.substr(from, at - from));
    }
    // What follows the last line end is kept even when empty: n line ends always give n + 1
    // elements.
    lines.push_back(all.substr(from));
    return lines;
  }
  SimSession host;
  std::size_t mark = 0;
};

// The column (from 1) at which text starts in the line, 0 when absent.
std::size_t column_of(const std::string& line, const std::string& text) {
  std::size_t at = line.find(text);
  return at == std::string::npos ? 0 : at + 1;
}

TEST_F(Menus, TheMainMenuKeepsItsColumns) {
  show_menu(host.hs);
  std::vector<std::string> l = got_lines();
  // Sixteen line ends make 17 pieces. The ASSERT stops the test before l[16] could index past a
  // shorter vector.
  ASSERT_EQ(l.size(), 17u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(l[static_cast<std::size_t>(i)], "");
  EXPECT_EQ(l[5], std::string(24, ' ') + "Corvalen Plus V1.11 - Main Menu");
  // The title is 31 characters from column 25 to 55; the 33 tildes run from column 24 to 56, one
  // further on each side.
  EXPECT_EQ(l[6], std::string(23, ' ') + std::string(33, '~'));
  EXPECT_EQ(l[7], "");
  struct Item {
    std::size_t line;
    const char* text;
    std::size_t column;
  };
  const Item items[] = {
      {8, "[D]ownload file", 7},     {8, "[R]ead mail", 31},     {8, "[I]nfo on Corvalen Plus", 53},
      {9, "[U]pload file", 7},       {9, "[E]nter a message", 31}, {9, "[H]elp", 53},
      {10, "[C]hange directory", 7}, {10, "[K]ill messages", 31}, {10, "[X]pert mode on/off", 53},
      {11, "[L]ist directory", 7},   {11, "[V]iew userlist", 31}, {11, "[B]ulletin display", 53},
      {12, "[T]ype file", 7},        {12, "[S]hell-to-DOS", 31},  {12, "[G]oodbye (log off)", 53},
      {13, "[M]ove to/from", 7},     {13, "[O]perator chat", 53},
  };
  // A text missing from its line gives column 0, which matches no item, so absence and a wrong
  // column both fail here.
  for (const Item& item : items) EXPECT_EQ(column_of(l[item.line], item.text), item.column) << item.text;
  EXPECT_EQ(l[14], std::string(9, ' ') + "Personal Dir");
  EXPECT_EQ(l[15], "");
  EXPECT_EQ(l[16], std::string(16, ' ') + "Select : ");  // no line end after it
}

TEST_F(Menus, ExpertModeIsOneLineAfterOneLineEnd) {
  host.hs.session.expert_mode = 1;
  show_menu(host.hs);
  EXPECT_EQ(got(), "\r\nD,U,C,L,T,M,R,E,K,V,I,H,X,B,G,S,O  Select (? = Help): ");
}

TEST_F(Menus, HelpAndInfoPauseUnlessExpert) {
  host.caller().expect("<ENTER>").type("\r").expect("<ENTER>").type("\r");
  show_help(host.hs);
  std::vector<std::string> l = got_lines();
  ASSERT_GE(l.size(), 25u);
  EXPECT_EQ(l[2], std::string(31, ' ') + "Corvalen Plus Help");
  EXPECT_EQ(l[3], "      *D - Download a file from Corvalen Plus to you.");
  EXPECT_EQ(l[19], "       G - Goodbye (Logoff). Exit from Corvalen Plus. ");
  EXPECT_EQ(l[23], std::string(14, ' ') + "{} Denote default action (<RETURN> selects default).");
  EXPECT_THAT(l[24], HasSubstr("\t\tPress <ENTER> to Continue..."));

  show_info(host.hs);
  EXPECT_THAT(got(), HasSubstr("\r\n\r\n\r\n\r\n" + std::string(30, ' ') + "Corvalen Plus   V1.11\r\n\r\n      "));
  EXPECT_TRUE(host.caller().done());

  host.hs.session.expert_mode = 1;
  start_reading();
  show_help(host.hs);
  show_info(host.hs);
  EXPECT_THAT(got(), Not(HasSubstr("<ENTER>")));
}

TEST_F(Menus, PressEnterEndsOnItsTimeOutAndEchoesNothing) {
  host.caller().expect("Continue...");  // seen, not answered
  std::int64_t start = host.sim.now();
  press_enter(host.hs, 60000);
  EXPECT_GE(host.sim.now() - start, 60000);
  EXPECT_EQ(got(), "\t\tPress <ENTER> to Continue...\r\n\r\n");

  start_reading();
  // The x must neither end the pause nor be echoed; the return ends it. The limit of 5000 ms tells
  // an answer from the 60000 ms time-out.
  host.caller().expect("Continue...").type("x\r");
  start = host.sim.now();
  press_enter(host.hs, 60000);
  EXPECT_LT(host.sim.now() - start, 5000);
  EXPECT_EQ(got(), "\t\tPress <ENTER> to Continue...\r\n\r\n");
}

TEST_F(Menus, PressEnterIsNotAnsweredByKeysTypedAhead) {
  // The returns arrive before the prompt exists. Had one been taken as the answer, the call would
  // end at once instead of using its full minute.
  host.sim.modem.caller_sends("\r\r\r");
  std::int64_t start = host.sim.now();
  press_enter(host.hs, 60000);
  EXPECT_GE(host.sim.now() - start, 60000);
}

TEST_F(Menus, AskContinueAnswers) {
  struct Case {
    const char* typed;
    std::int16_t result;
  };
  // Yes is the default: a bare return and even an x give 0, and only n or N gives -1.
  const Case cases[] = {{"\r", 0}, {"Y\r", 0}, {"y\r", 0}, {"x\r", 0}, {"n\r", -1}, {"N\r", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    start_reading();
    host.caller().expect("Continue? ({Y}/[N]) ").type(c.typed);
    EXPECT_EQ(ask_continue(host.hs), c.result);
    EXPECT_THAT(got(), HasSubstr("\t\tContinue? ({Y}/[N]) "));
  }
  std::int64_t start = host.sim.now();
  // Silence counts as a refusal, unlike a bare return, so an absent caller is not sent more text.
  EXPECT_EQ(ask_continue(host.hs), -1);  // five minutes of silence
  EXPECT_GE(host.sim.now() - start, 300000);
  EXPECT_LT(host.sim.now() - start, 302000);
}

TEST_F(Menus, AskContinueLocallyReadsTheKeyboard) {
  host.hs.session.local_mode = 1;
  host.keyboard().expect("Continue?").type("n\r").expect("Continue?").type("\r");
  EXPECT_EQ(ask_continue(host.hs), -1);
  EXPECT_EQ(ask_continue(host.hs), 0);
  EXPECT_EQ(got(), "");
}

}  // namespace
