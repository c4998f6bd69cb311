// The record of calls, a whole call at a time: the host's own waiting loop
// and session on the simulated line, whose record is the virtual modem's
// own CallRecord, read back line by line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "machine/keyboard.h"
#include "mail/mail.h"
#include "services/operator_chat.h"
#include "services/shells.h"
#include "sim/sim_session.h"
#include "sim/sim_xmodem_peer.h"
#include "state/host_state.h"

namespace {

void mail_enter_command(HostState& hs) { mail_enter(hs, 0); }

using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

const std::string kUsers = "USER:JOHN SMITH SECRET 5\n";
const char kMenu[] = "Select : ";

struct Record {
  std::vector<std::string> events;  // each line after its time, door and address
  std::vector<std::string> times;
};

// Every line is the time with its offset, the door, the address and the
// event; the lines come oldest first.
Record read_record(const std::string& text) {
  static const std::regex line(
      "([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\+00:00) telnet 192\\.0\\.2\\.7:1024 (.*)");
  Record r;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
    const std::string l = text.substr(from, at - from);
    std::smatch m;
    EXPECT_TRUE(std::regex_match(l, m, line)) << l;
    if (m.empty()) continue;
    if (!r.times.empty()) {
      EXPECT_LE(r.times.back(), m[1].str()) << "oldest first: " << l;
    }
    r.times.push_back(m[1]);
    r.events.push_back(m[2]);
  }
  EXPECT_EQ(from, text.size()) << "the record ends with a line end";
  return r;
}

struct RecordOfCalls : testing::Test {
  explicit RecordOfCalls(const std::string& config = sim_config(kUsers)) : host(config) {
    host.sim.line.keep_record((host.root / "calls.log").string());
  }
  Record record() { return read_record(host.read_file("calls.log")); }
  SimXmodemPeer peer;  // outlives the host's last turn
  SimSession host;
};

TEST_F(RecordOfCalls, AWholeCallOneLinePerEvent) {
  host.write_file("DATA.BIN", std::string(1000, 'x'));
  peer.attach(host.sim);
  host.caller()
      .expect("Enter First Name").type("john smith secret\r")
      .expect(kMenu).type("D DATA.BIN\r")
      .expect("Enter a number : ").type("1\r").then([&] { peer.start_receive(); })
      .expect("Download Complete.").skip_received().expect("<ENTER>").type("\r")
      .expect(kMenu).type("E C\r").expect(" 1[").type("hello sysop\r").expect(" 2[").type("\r")
      .expect("[S]ave").type("S\r")
      .expect(kMenu).type("O\r").expect("SysOp Chat Active").expect("hi caller\r\n").wait(20000)
      .expect("SysOp Chat Ended").expect(kMenu).type("G\r").expect("comment").type("N\r");
  host.keyboard().expect("is Paging...").wait(3000).press_extended(pc_key::kF1).expect("SysOp Chat Active")
      .type("hi caller\r").wait(20000).press_extended(pc_key::kF1);
  host.call();
  ASSERT_TRUE(host.caller().done());
  ASSERT_TRUE(host.keyboard().done());

  const Record r = record();
  ASSERT_THAT(r.events, ElementsAre("answered rings=1",
                                    "logon account=\"JOHN SMITH\" level=5",
                                    MatchesRegex("download file=DATA\\.BIN protocol=XModem bytes=1000 "
                                                 "seconds=[0-9]+ outcome=successful"),
                                    "mail kind=comment",
                                    "page outcome=answered",
                                    "chat-start",
                                    MatchesRegex("chat-end seconds=(1[89]|2[0-9])"),
                                    MatchesRegex("hangup by=host reason=\"off normally\" seconds=[0-9]+")));
  // The call's length runs from the answer to the hang-up: the 20 s of chat
  // and all else.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.events.back(), m, std::regex("seconds=([0-9]+)")));
  EXPECT_GE(std::stoi(m[1]), 20);
}

TEST_F(RecordOfCalls, AFailedLogonNamesTheNameTriedNeverThePassword) {
  host.caller().expect("Enter First Name").type("john smith wrongpw\r").expect("Invalid Logon!!");
  host.call();
  host.caller().expect("Enter First Name").type("mary jones\r").expect("not registered");
  host.call();
  host.caller().expect("Enter First Name").type("john\r").expect("Enter Last Name").type("smith\r")
      .expect("Enter Password").silence(70000);
  host.call();

  const std::string text = host.read_file("calls.log");
  EXPECT_THAT(text, Not(HasSubstr("WRONGPW")));
  EXPECT_THAT(text, Not(HasSubstr("wrongpw")));
  EXPECT_THAT(record().events,
              ElementsAre("answered rings=1", "logon-failed name=\"JOHN SMITH\" why=\"wrong password\"",
                          MatchesRegex("hangup by=host reason=\"no logon\" seconds=[0-9]+"),
                          "answered rings=1", "logon-failed name=\"MARY JONES\" why=\"no such account\"",
                          MatchesRegex("hangup by=host reason=\"no logon\" seconds=[0-9]+"),
                          "answered rings=1", "logon-failed name=\"JOHN SMITH\" why=\"no password\"",
                          MatchesRegex("hangup by=host reason=\"no logon\" seconds=[0-9]+")));
}

// The caller hangs up first: the hang-up line waits for the host's reason
// and still counts the call to the caller's hang-up. LOG: off changes
// nothing in the record.
struct CallerHangsUp : RecordOfCalls {
  CallerHangsUp()
      : RecordOfCalls(std::regex_replace(sim_config(kUsers), std::regex("LOG:Y"), "LOG:N")) {}
};

TEST_F(CallerHangsUp, TheHangUpLineCarriesTheHostsReason) {
  host.caller().expect("Enter First Name").type("john smith secret\r").expect(kMenu).wait(30000).drop_carrier();
  host.call();
  EXPECT_EQ(host.log(), "");
  const Record r = record();
  ASSERT_THAT(r.events, ElementsAre("answered rings=1", "logon account=\"JOHN SMITH\" level=5",
                                    MatchesRegex("hangup by=caller reason=\"off abnormally\" seconds=[0-9]+")));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.events.back(), m, std::regex("seconds=([0-9]+)")));
  // The greeting's dots, the logon and the 30 s at the menu; not the 2 s
  // the host then listens to the modem before it hangs up.
  EXPECT_GE(std::stoi(m[1]), 30);
  EXPECT_LE(std::stoi(m[1]), 40);
}

// The host's smaller events, each command run on its own at the menu.
struct RecordedCommands : testing::Test {
  RecordedCommands()
      : host(sim_config("USER:JOHN SMITH SECRET 5\nUSER:ALICE MEMBER WONDER 5\n", "SHELL:5\n")) {
    host.sim.line.keep_record((host.root / "calls.log").string());
    host.write_file("CVREMOTE.BAT", "exit 0\n");
    host.online_in("C:\\");
  }
  void run(const std::string& line, void (*command)(HostState&)) {
    ASSERT_TRUE(host.hs.response.assign(line));
    command(host.hs);
  }
  // The events after the call's answer.
  std::vector<std::string> events() {
    std::vector<std::string> e = read_record(host.read_file("calls.log")).events;
    if (!e.empty()) e.erase(e.begin());
    return e;
  }
  SimSession host;
};

TEST_F(RecordedCommands, MailPageAndShell) {
  host.caller().expect("Send message to : ").type("alice member\r").expect(" 1[").type("hi\r\r")
      .expect("[S]ave").type("S\r");
  run("E P", mail_enter_command);
  host.caller().expect(" 1[").type("all\r\r").expect("[S]ave").type("S\r");
  run("E U", mail_enter_command);
  host.caller().expect(" 1[").type("gone\r\r").expect("[S]ave").type("A\r");  // abandoned: nothing
  run("E U", mail_enter_command);
  host.caller().expect("Paging operator").wait(5000).type("x");
  run("O", page_operator);
  run("O", page_operator);  // nobody answers in its 30 seconds
  host.hs.settings.chat_enabled = 0;
  run("O", page_operator);
  run("S", dos_shell);

  EXPECT_THAT(events(), ElementsAre("mail kind=personal to=\"ALICE MEMBER\"", "mail kind=public",
                                    "page outcome=cancelled", "page outcome=unanswered",
                                    "page outcome=unavailable", "shell-start", "shell-end seconds=0"));
}

TEST_F(RecordOfCalls, ALocalSessionWritesNothing) {
  host.keyboard().expect("Enter First Name").type("john smith secret\r").expect(kMenu).type("G\r")
      .expect("comment").type("N\r");
  host.local();
  ASSERT_TRUE(host.keyboard().done());
  EXPECT_EQ(host.read_file("calls.log"), "");
}

}  // namespace
