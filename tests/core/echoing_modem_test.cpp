// A caller who hangs up while the host pages a long text or runs the
// editor, on a line whose carrier is not watched, with a modem that echoes
// in command mode (E1 after ATZ, as modems come): from the hang-up on,
// everything the host sends comes back to it as if typed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "sim/sim_session.h"

namespace {

using testing::StartsWith;

const char kFirst[] = "Enter First Name";
const char kMenu[] = "Select : ";

std::string numbered_lines(const std::string& text, int n) {
  std::string lines;
  for (int i = 1; i <= n; ++i) lines += text + " " + std::to_string(i) + "\r\n";
  return lines;
}

std::string message(int lines) {
  return "FROM: ANN OTHER on Sat Jan 02 10:00:00 2027\r\n\r\n\r\n" + numbered_lines("Message line", lines) + ".\r\n";
}

HayesOptions echoing_modem() {
  HayesOptions modem;
  modem.echo = true;
  // It answers at once, as the virtual modem does, so that its CONNECT
  // joins the echo of ATA in the host's one response read.
  modem.connect_after_ms = 50;
  return modem;
}

struct EchoingLine {
  EchoingLine()
      : host("PORT:1\nBAUD:2400\nRINGBACK:N\nINIT:ATZ\nLOG:Y\nSTART:C:\\\nCARRIER:N\nPUBLIC:0\n"
             "USER:JOHN SMITH SECRET 5\n",
             echoing_modem()) {
    host.write_file("LONG.TXT", numbered_lines("This is line", 30));
    host.write_file("PUBLIC.CV", message(10) + message(30));
  }
  SimSession host;
};

// Where the caller hangs up, and what leads there after the logon.
struct Prompt {
  const char* name;
  std::vector<std::pair<std::string, std::string>> before;  // expect, type
  std::string at;
  std::string logoff;  // how the log tells the call's end
};

const std::vector<Prompt>& prompts() {
  static const std::vector<Prompt> all = {
      {"T of a long file, at Continue?", {{kMenu, "T LONG.TXT\r"}}, "Continue?", "Fell asleep"},
      {"R of a long message, at Continue?", {{kMenu, "R U\r"}}, "Continue?", "Fell asleep"},
      // The modem's NO CARRIER ends the empty first line; the menu takes
      // the rest of it as the line it is.
      {"the editor's first line", {{kMenu, "E U\r"}}, " 1[", "Off abnormally"},
      {"a line half typed in the editor", {{kMenu, "E U\r"}, {" 1[", "half a li"}}, "half a li", "Fell asleep"},
      {"the editor's prompt", {{kMenu, "E U\r"}, {" 1[", "hello\r"}, {" 2[", "\r"}}, "line? : ", "Fell asleep"},
  };
  return all;
}

void reach(SimSession& host, const Prompt& p) {
  // The public mail is reported after the logon.
  host.caller().expect(kFirst).type("john smith secret\r").expect("<ENTER>").type("\r");
  for (const auto& [expect, type] : p.before) host.caller().expect(expect).type(type);
  host.caller().expect(p.at);
}

TEST(EchoingModem, AHangUpLeavesTheHostToItsTimeOutsAndTheNextCaller) {
  for (const Prompt& p : prompts()) {
    SCOPED_TRACE(p.name);
    EchoingLine line;
    SimSession& host = line.host;
    reach(host, p);
    host.caller().wait(500).drop_carrier();
    host.call();
    EXPECT_TRUE(host.caller().done());
    EXPECT_FALSE(host.caller().failed());
    // What the host's own screens hold, not a loop with its echo.
    EXPECT_LT(host.sim.modem.echoed(), 4096u);
    EXPECT_LT(host.console().size(), 8192u);
    EXPECT_EQ(host.read_file("CORVALEN.TMP"), "");
    EXPECT_EQ(host.log_masked(), "\r\nJOHN SMITH on at 2400 on <TS>\r\n\t" + p.logoff + " on <TS>\r\n");

    // The next caller is greeted and served.
    host.caller().expect(kFirst).type("john smith secret\r").expect("<ENTER>").type("\r").expect(kMenu)
        .type("G\r").expect("comment").type("N\r");
    host.call();
    EXPECT_TRUE(host.caller().done());
    EXPECT_FALSE(host.caller().failed());
    EXPECT_THAT(host.log_masked(), StartsWith("\r\nJOHN SMITH on at 2400 on <TS>\r\n\tOff normally on <TS>\r\n"));
  }
}

TEST(EchoingModem, ARequestToEndAfterTheHangUpIsHeardWithinASecond) {
  for (const Prompt& p : prompts()) {
    // Where the call still waits at a prompt after the hang-up.
    if (p.logoff != "Fell asleep") continue;
    SCOPED_TRACE(p.name);
    EchoingLine line;
    SimSession& host = line.host;
    reach(host, p);
    std::int64_t asked_at = -1;
    host.caller().wait(500).drop_carrier().wait(5000).then([&] {
      asked_at = host.sim.now();
      host.sim.termination_signal = SIGTERM;
    });
    host.call();
    ASSERT_GE(asked_at, 0);
    // The input the host was in ends at once: its line end goes out.
    const std::vector<SimLine::Write>& writes = host.sim.line.writes();
    auto next = std::find_if(writes.begin(), writes.end(), [&](const SimLine::Write& w) { return w.at >= asked_at; });
    ASSERT_NE(next, writes.end());
    EXPECT_LT(next->at - asked_at, 1000);
    EXPECT_EQ(host.read_file("CORVALEN.TMP"), "");
    EXPECT_EQ(host.log_masked(), "\r\nJOHN SMITH on at 2400 on <TS>\r\n\tCorvalen execution stopped via QUIT on <TS>\r\n");
    host.run_until_idle();
    EXPECT_FALSE(host.flags.startup_error);
  }
}

}  // namespace
