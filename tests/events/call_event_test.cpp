// The call event against a scripted remote host of our kind: the far end
// of the simulated line answers the dial and sends that host's prompts; an
// XModem engine at the far end takes or gives the files.

#include "events/call_event.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "core/waiting_loop.h"
#include "events/event_transfers.h"
#include "machine/keyboard.h"
#include "pc/screen_text.h"
#include "sim/sim_flood.h"
#include "sim/sim_session.h"
#include "sim/sim_xmodem_peer.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// The remote host's texts, as a host of our kind sends them.
const char kFirstName[] = "\r\n    Enter First Name : ";
const char kPassword[] = "    Enter Password : ";
const char kBulletinPause[] = "\r\n\t\tPress <ENTER> to Continue...";
const char kFullMenu[] = "\r\n         Personal Dir\r\n\r\n                Select : ";
const char kExpertMenu[] = "\r\nD,U,C,L,T,M,R,E,K,V,I,H,X,B,G,S,O  Select (? = Help): ";
const char kComment[] = "\r\n    Leave a comment to the SysOp ([Y]/{N}) or [R]eturn to Corvalen?  ";
// The tests answer this menu with 1 for 128-byte blocks or 2 for 1024-byte blocks, which is why
// the expected files are padded to 128 in the first case and 1024-byte blocks are used in the
// second.
const char kProtocols[] =
    "\r\n                      Select a File Transfer Protocol : \r\n"
    "                          1) XModem / XModem CRC\r\n"
    "                          2) 1K-XModem\r\n"
    "                          9) Abort Transfer\r\n\r\n"
    "                      Enter a number : ";
const char kBeginUpload[] = "\r\n\tBegin your Upload... (CTRL-X to Abort)\r\n";
const char kBeginDownload[] = "\r\n\tBegin your Download... (CTRL-X to Abort)";
const char kIntoPersonal[] = "\r\n\t You're now in your Personal Directory.\r\n";
const char kOutOfPersonal[] = "\r\n\t You've exited your Personal Directory.\r\n";
const char kChanged[] = "\r\n\t\tDirectory change successful\r\n";
const char kNotFound[] = "\r\n\t\tFile not found!\r\n";
const char kOverwrite[] = "\r\n\t\tOverwrite existing file? (Y/N) : ";

const char kDial[] = "ATDT5551212";
constexpr std::int64_t kConnectMs = 3000;  // the fake modem's CONNECT after ATD

// The transfer lines come straight after the CALL line they belong to, and extra goes ahead of it.
// Both are pasted in as they stand, so each line in them must bring its own newline. The 9900 is
// hour 99, minute 00, an event that is due at once.
std::string event_config(int redials, const std::string& transfers, const std::string& extra = "") {
  return sim_config("USER:JOHN SMITH SECRET 5\n", extra + "CALL:9900," + kDial + ",ANN,LEE,PW," +
                                                      std::to_string(redials) + "\n" + transfers);
}

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// A file of letters (no M, no CR) so that no transfer's bytes read as a command.
std::string letters(std::size_t n) {
  std::string s;
  // The remainder runs from 0 to 11, so the letters cycle from a to l and stop just short of m.
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 12));
  return s;
}

// Counts without overlap, since each search resumes after the piece just found. The piece must not
// be empty: the search would then find the same position forever.
std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

// The remote host, step by step, as its script for the far end.
struct Remote {
  // The steps below only queue actions on this caller. Nothing happens until the host runs, so a
  // test writes the whole conversation first and then starts it.
  SimCaller& c;
  SimXmodemPeer& peer;
  std::vector<std::string> uploads;  // each file as the remote host received it

  // Waits half a second beyond the modem's connect delay, so that the first prompt is sent over a
  // line that is already up.
  Remote& answers() {
    c.expect_sent(std::string(kDial) + "\r").wait(kConnectMs + 500);
    return *this;
  }
  // The expected replies are the ANN, LEE and PW of the configured CALL line. The X sent at the
  // full menu brings the expert menu, and the later steps count on that one being on show.
  Remote& logs_on() {
    c.type(kFirstName).expect("ANN LEE\r").type(kPassword).expect("PW\r").type(kBulletinPause).expect("\r");
    c.type(kFullMenu).expect("X\r").type(kExpertMenu);
    return *this;
  }
  // Ends by sending the expert menu again, which is what lets steps be chained: the host's next
  // command comes in reply to it.
  Remote& command(const std::string& typed, const std::string& answer) {
    c.expect(typed).type(answer).type(kExpertMenu);
    return *this;
  }
  // An upload's questions up to "Begin", the file taken, the menu again.
  Remote& takes_upload(const std::string& typed, const std::string& protocol) {
    // The lambdas keep a pointer to this Remote and run long after the call returns, so the object
    // must stay where it is until the script has been played.
    c.expect(typed).type(kProtocols).expect(protocol + "\r").type(kBeginUpload).then([this] { peer.start_receive(); });
    c.until([this] { return peer.done(); }).then([this] {
      // The file is copied out here because the same peer serves the next transfer too.
      uploads.emplace_back(peer.received().begin(), peer.received().end());
    });
    c.skip_received().type(kExpertMenu);
    return *this;
  }
  Remote& gives_download(const std::string& typed, const std::string& protocol, const std::string& file,
                         std::int16_t block) {
    // The file and block size are captured by value: the send starts later, when the string passed
    // in may be gone.
    c.expect(typed).type(kProtocols).expect(protocol + "\r").type(kBeginDownload).then([this, file, block] {
      peer.start_send(bytes_of(file), block);
    });
    c.until([this] { return peer.done(); }).skip_received().type(kExpertMenu);
    return *this;
  }
  // The host first sends a bare CR to get a fresh menu, then G, and answers the comment question
  // with another CR. The far end does not drop the line afterwards, so a test can check that the
  // host hangs up by itself.
  void says_goodbye() { c.expect("\r").type(kExpertMenu).expect("G\r").type(kComment).expect("\r"); }
};

// A host whose call event (hour 99) runs at the first pass of its waiting
// loop. The XModem peer outlives the host.
struct EventHost {
  SimXmodemPeer peer;
  SimSession host;
  // Must be declared after peer and host, because it is built from both and members are
  // initialised in the order of their declaration.
  Remote remote{host.caller(), peer, {}};

  explicit EventHost(const std::string& config, HayesOptions modem = {},
                     const std::function<void(const std::filesystem::path&)>& prepare = {})
      : host(config, std::move(modem), prepare) {
    peer.attach(host.sim);
  }
  // The pass that runs the event, and passes until the scripts are played out.
  void run() { host.run_until_idle(); }
  std::string log() const { return host.log_masked(); }
  const std::string& sent_online() const { return host.received(); }
};

// Fills the last block with 0x1A, as an XModem sender does, because the receiver is not told the
// true length. With blocks of 128, 300 bytes become 384, while 1024 bytes already fit and stay as
// they are.
std::string padded(const std::string& data, std::size_t block) {
  std::string p = data;
  while (p.size() % block != 0) p.push_back('\x1a');
  return p;
}

TEST(CallEvent, LogsOnUploadsIntoThePersonalDirectoryDownloadsAndSaysGoodbye) {
  EventHost h(event_config(0, "SEND:PERSONAL,C:\\OUT\\REPORT.TXT,1,N\nRECEIVE:FILES,NEWS.TXT,2,N\n"));
  const std::string report = letters(300);
  const std::string news = letters(2048);
  h.host.write_file("OUT/REPORT.TXT", report);
  h.remote.answers().logs_on();
  h.remote.command("M\r", kIntoPersonal).takes_upload("U REPORT.TXT\r", "1");
  h.remote.command("M\r", kOutOfPersonal).command("C FILES\r", kChanged);
  h.remote.gives_download("D NEWS.TXT\r", "2", news, 1024);
  h.remote.says_goodbye();
  h.run();

  EXPECT_FALSE(h.host.caller().failed());
  EXPECT_THAT(h.remote.uploads, testing::ElementsAre(padded(report, 128)));
  EXPECT_EQ(h.host.read_file("NEWS.TXT"), news);
  EXPECT_EQ(h.host.sim.modem.dials(), 1u);
  EXPECT_FALSE(h.host.sim.modem.online()) << "the host hangs up after the goodbye";
  EXPECT_EQ(h.host.hs.tables.call_events[0].hour, -1) << "the event runs once";
  EXPECT_EQ(h.host.hs.session.in_personal_dir, 0);
  EXPECT_EQ(h.log(),
            "\r\nExecuting Call Event #1 on <TS>\r\n"
            "\tUpload of C:\\OUT\\REPORT.TXT successful\r\n"
            "\tDownload of NEWS.TXT successful\r\n"
            "\tEvent concluded on <TS>\r\n");
  // Back at the waiting screen.
  EXPECT_THAT(screen_row(h.host.sim.video, 11), HasSubstr("Waiting for Ring"));
}

TEST(CallEvent, RedialsAgainstABusyLine) {
  struct Case {
    int redials;
    std::size_t dials;
  };
  // The redial count excludes the first dial, so 0 redials make one dial and 2 make three.
  for (Case c : {Case{0, 1}, Case{2, 3}}) {
    SCOPED_TRACE(c.redials);
    HayesOptions modem;
    // One more BUSY than the largest case needs, so no dial can get through.
    modem.dial_results = {"BUSY", "BUSY", "BUSY", "BUSY"};
    EventHost h(event_config(c.redials, ""), modem);
    std::vector<std::int64_t> dial_times;
    for (std::size_t i = 0; i < c.dials; ++i) {
      h.host.caller().expect_sent(std::string(kDial) + "\r").then([&] { dial_times.push_back(h.host.sim.now()); });
    }
    h.run();
    EXPECT_EQ(h.host.sim.modem.dials(), c.dials);
    // The failure is logged once for the event, not once for each busy dial.
    EXPECT_EQ(count(h.log(), "\tConnect failure!\r\n"), 1u);
    EXPECT_THAT(h.log(), HasSubstr("\tEvent concluded on"));
    EXPECT_THAT(h.log(), Not(HasSubstr("Logon failure!")));
    // A minute's wait (and the hang-up before it) between dials.
    for (std::size_t i = 1; i < dial_times.size(); ++i) {
      EXPECT_GE(dial_times[i] - dial_times[i - 1], 60000);
      EXPECT_LT(dial_times[i] - dial_times[i - 1], 75000);
    }
  }
}

// A call that never connected had no logon to fail: only "Connect
// failure!". A remote host that connects and then says nothing fails the
// logon first (below).
TEST(CallEvent, ADialThatNeverConnectsIsAConnectFailureAlone) {
  for (const char* result : {"BUSY", "NO ANSWER", "NO CARRIER", ""}) {
    SCOPED_TRACE(result);
    HayesOptions modem;
    modem.dial_results = {result};
    EventHost h(event_config(0, ""), modem);
    h.run();
    EXPECT_EQ(h.host.sim.modem.dials(), 1u);
    EXPECT_EQ(h.log(), "\r\nExecuting Call Event #1 on <TS>\r\n\tConnect failure!\r\n\tEvent concluded on <TS>\r\n");
  }
}

TEST(CallEvent, AnOutcomeJoinedToTheRingingInOneResponseCounts) {
  // A modem that reports the far end's ring and its busy line together.
  HayesOptions modem;
  // Both results arrive as a single response, so a reader that looked only at its beginning would
  // see RINGING and go on waiting.
  modem.dial_results = {"RINGING\r\n\r\nBUSY"};
  EventHost h(event_config(0, ""), modem);
  const std::int64_t start = h.host.sim.now();
  // A single pass is run instead of the whole script, so the clock difference covers the event and
  // little else.
  waiting_pass(h.host.hs, h.host.flags);
  EXPECT_LT(h.host.sim.now() - start, 20000) << "the BUSY is read as such, not waited past";
  EXPECT_THAT(h.log(), HasSubstr("\tConnect failure!\r\n"));
}

TEST(CallEvent, EscDuringTheRedialWaitEndsTheEvent) {
  HayesOptions modem;
  modem.dial_results = {"NO ANSWER"};
  EventHost h(event_config(3, "SEND:,REPORT.TXT,1,N\n"), modem);
  h.host.write_file("REPORT.TXT", "x");
  // Thirteen seconds after the dial falls inside the minute's wait before the next one. The a
  // pressed before ESC shows that another key neither ends the wait nor hides the ESC behind it.
  h.host.caller().expect_sent(std::string(kDial) + "\r").wait(kConnectMs + 10000).then([&] {
    h.host.keyboard().press_now('a');
    h.host.keyboard().press_now(27);
    h.host.keyboard().press_now('b');  // after ESC: discarded at the event's end
  });
  h.run();
  // Three redials were allowed, so a second dial would mean that ESC had not stopped the event.
  EXPECT_EQ(h.host.sim.modem.dials(), 1u);
  EXPECT_THAT(h.log(), Not(HasSubstr("Connect failure!")));
  EXPECT_THAT(h.log(), HasSubstr("\tEvent concluded on"));
  EXPECT_FALSE(h.host.hs.machine->keyboard->key_waiting());
  EXPECT_FALSE(h.host.flags.end_request) << "ESC ends the event, not the host";
}

TEST(CallEvent, ARemoteHostThatSaysNothingFailsTheLogonAfterSixEmptyReads) {
  EventHost h(event_config(0, ""));
  std::int64_t connected = -1;
  // The script notes the moment of connection and types nothing, so every read of the logon comes
  // back empty.
  h.host.caller().expect_sent(std::string(kDial) + "\r").wait(kConnectMs).then([&] {
    connected = h.host.sim.now();
  });
  h.run();
  // Five CRs to wake it, 10 s apart; the sixth silence ends the logon.
  EXPECT_EQ(h.sent_online(), "\r\r\r\r\r");
  EXPECT_THAT(h.log(), HasSubstr("\tLogon failure!\r\n\tConnect failure!\r\n\tEvent concluded on"));
  EXPECT_EQ(h.host.sim.modem.hang_ups(), 1);
  // Six silences of 10 seconds each make the 60 seconds, counted from the connection and not from
  // the dial.
  EXPECT_GE(h.host.sim.now() - connected, 60000);
}

// A request to end (a service manager's stop) ends a call event wherever
// it is: the line is hung up, the block closed with "Event concluded" and
// no failure of the call claimed, as after ESC; the host then ends.
TEST(CallEvent, ATerminationRequestEndsTheEventWhereverItIs) {
  enum class Where { kRedialWait, kLogon, kTransfers };
  struct Case {
    const char* name;
    Where where;
  };
  const Case cases[] = {
      {"during the redial wait", Where::kRedialWait},
      {"while the remote host says nothing at the logon", Where::kLogon},
      {"while the remote host says nothing at a command", Where::kTransfers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HayesOptions modem;
    if (c.where == Where::kRedialWait) modem.dial_results = {"BUSY"};
    EventHost h(event_config(2, "RECEIVE:FILES,NEWS.TXT,1,N\nRECEIVE:OTHER,MORE.TXT,1,N\n"), modem);
    SimCaller& far = h.host.caller();
    if (c.where == Where::kRedialWait) far.expect_sent(std::string(kDial) + "\r").wait(kConnectMs + 5000);
    if (c.where == Where::kLogon) h.remote.answers().c.wait(3000);
    if (c.where == Where::kTransfers) h.remote.answers().logs_on().c.expect("C FILES\r").wait(3000);
    std::int64_t asked_at = -1;
    far.then([&] {
      asked_at = h.host.sim.now();
      h.host.sim.termination_signal = SIGTERM;
    });
    waiting_loop(h.host.hs, h.host.flags);
    ASSERT_GE(asked_at, 0);
    EXPECT_LT(h.host.sim.now() - asked_at, 6000) << "the hang-up's four seconds and little more";
    EXPECT_EQ(h.host.sim.modem.dials(), 1u);
    EXPECT_FALSE(h.host.sim.modem.online());
    EXPECT_EQ(h.log(), "\r\nExecuting Call Event #1 on <TS>\r\n\tEvent concluded on <TS>\r\n");
    EXPECT_THAT(screen_row(h.host.sim.video, 11), HasSubstr("Waiting for Ring"));
  }
}

TEST(CallEvent, ATransferIntoThePersonalDirectoryFromInsideItSendsNoCommand) {
  // The second line spells the directory in lower case, so the test also shows that PERSONAL is
  // matched without regard to case.
  EventHost h(event_config(0, "SEND:PERSONAL,A.TXT,1,N\nSEND:personal,B.TXT,2,N\n"));
  h.host.write_file("A.TXT", letters(100));
  h.host.write_file("B.TXT", letters(1024));
  h.remote.answers().logs_on();
  h.remote.command("M\r", kIntoPersonal).takes_upload("U A.TXT\r", "1");
  // No M step comes before this upload. If the host sent one, the command expected here would not
  // come next, and the count of M commands below would be 2.
  h.remote.takes_upload("U B.TXT\r", "2");
  h.remote.says_goodbye();
  h.run();
  EXPECT_FALSE(h.host.caller().failed());
  EXPECT_EQ(count(h.sent_online(), "M\r"), 1u);
  // The 100 bytes grow to one block of 128, while 1024 bytes fill one 1K block exactly and need no
  // padding.
  EXPECT_THAT(h.remote.uploads, testing::ElementsAre(padded(letters(100), 128), letters(1024)));
  EXPECT_THAT(h.log(), HasSubstr("\tUpload of A.TXT successful\r\n\tUpload of B.TXT successful\r\n"));
}

// The event's local files are named from the boot directory; from anywhere
// else they would be the callers' files.
TEST(CallEvent, WithoutTheBootDirectoryTheEventDialsNot) {
  EventHost h(event_config(0, "SEND:,REPORT.TXT,1,N\n"));
  h.host.write_file("REPORT.TXT", "a caller's file in the start-up directory");
  ASSERT_TRUE(h.host.hs.boot_dir.assign("C:\\GONE"));
  h.run();
  EXPECT_EQ(h.host.sim.modem.dials(), 0u);
  EXPECT_EQ(h.host.files.current_dir(), "C:\\");
  EXPECT_FALSE(h.host.flags.end_request);
}

// As after a session: a start-up directory that is gone ends the host
// before a caller could land anywhere else.
TEST(CallEvent, AStartUpDirectoryGoneMeanwhileEndsTheHost) {
  HayesOptions modem;
  modem.dial_results = {"NO ANSWER"};
  EventHost h(sim_config("USER:JOHN SMITH SECRET 5\n", std::string("CALL:9900,") + kDial + ",ANN,LEE,PW,0\n",
                         "C:\\FILES"),
              modem, [](const std::filesystem::path& root) { std::filesystem::create_directories(root / "FILES"); });
  std::filesystem::remove_all(h.host.root / "FILES");
  h.host.sim.modem.ring();
  h.run();
  EXPECT_EQ(h.host.sim.modem.dials(), 1u);
  EXPECT_TRUE(h.host.flags.end_request);
  EXPECT_TRUE(h.host.flags.startup_error);
  EXPECT_EQ(h.host.hs.abort_message, "Error accessing Start-up directory!");
  EXPECT_FALSE(h.host.sim.modem.online()) << "the ring after the event is not answered";
}

TEST(CallEvent, ADownloadTheRemoteHostLacksIsLoggedAtEachOfThreeAttempts) {
  // With the directory left empty the host sends no M or C command, so the D follows the logon
  // directly.
  EventHost h(event_config(0, "RECEIVE:,GONE.TXT,1,N\n"));
  h.remote.answers().logs_on();
  for (int i = 0; i < 3; ++i) h.remote.command("D GONE.TXT\r", kNotFound);
  h.remote.says_goodbye();
  h.run();
  EXPECT_FALSE(h.host.caller().failed());
  EXPECT_EQ(count(h.sent_online(), "D GONE.TXT\r"), 3u);
  EXPECT_EQ(count(h.log(), "\tGONE.TXT not found\r\n"), 3u);
  EXPECT_THAT(h.log(), Not(HasSubstr("Download of")));
  // A negative size means that there is no such file.
  EXPECT_FALSE(h.host.files.file_size("GONE.TXT") >= 0) << "the check leaves no file behind";
}

TEST(CallEvent, AnUploadNotAllowedToOverwriteIsRefusedThreeTimesAndLoggedOnce) {
  EventHost h(event_config(0, "SEND:,A.TXT,1,N\n"));
  h.host.write_file("A.TXT", "a");
  h.remote.answers().logs_on();
  // The question comes where the protocol menu would otherwise appear. The command step sends the
  // expert menu right behind it, so the N is checked only after both have gone out.
  for (int i = 0; i < 3; ++i) h.remote.command("U A.TXT\r", kOverwrite).c.expect("N\r");
  h.remote.says_goodbye();
  h.run();
  EXPECT_FALSE(h.host.caller().failed());
  // Unlike the missing download, which is logged at each attempt, the refused upload is logged
  // once after the third.
  EXPECT_EQ(count(h.log(), "\tUpload of A.TXT failed!\r\n"), 1u);
}

TEST(CallEvent, UploadNamesTheRemoteHostCannotTakeAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* file;
    bool refused;
  };
  // The limit is eight characters, a dot and three more, applied to the part after the last
  // backslash. LONGERNAME has ten characters and TXTX has four, so both are refused.
  const Case cases[] = {
      {"C:\\OUT\\REPORT.TXT", false},
      {"REPORT.TXT", false},
      {"C:\\OUT\\LONGERNAME.TXT", true},
      {"ABCDEFGH.TXTX", true},
      {"C:REPORT.TXT", true},  // a drive with no directory: no name after a backslash
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(!event_remote_name(c.file).has_value(), c.refused);
  }
  EXPECT_EQ(event_remote_name("C:\\OUT\\REPORT.TXT").value_or(""), "REPORT.TXT");

  // The first file exists but its name is too long, and the second has a good name but was never
  // written. Both end in the same log line, and the remote host sees only a logon and a goodbye.
  EventHost h(event_config(0, "SEND:,C:\\OUT\\LONGERNAME.TXT,1,N\nSEND:,MISSING.TXT,1,N\n"));
  h.host.write_file("OUT/LONGERNAME.TXT", "a");
  h.remote.answers().logs_on();
  h.remote.says_goodbye();
  h.run();
  EXPECT_FALSE(h.host.caller().failed());
  EXPECT_THAT(h.sent_online(), Not(HasSubstr("U ")));
  EXPECT_THAT(h.log(), HasSubstr("\tUnable to open source file C:\\OUT\\LONGERNAME.TXT\r\n"
                                 "\tUnable to open source file MISSING.TXT\r\n"));
  EXPECT_THAT(h.host.console(), HasSubstr("Unable to open source file\n"));
}

TEST(CallEvent, CallDebugPrintsTheRemoteLinesInsteadOfStatusLines) {
  HayesOptions modem;
  modem.dial_results = {"BUSY"};
  EventHost h(event_config(1, "", "CALLDBUG\n"), modem);
  // Takes up the first dial, which gets the BUSY. The answers step below then waits for the
  // redial, which connects because the list of results is used up.
  h.host.caller().expect_sent(std::string(kDial) + "\r");
  h.remote.answers().logs_on();
  h.remote.says_goodbye();
  h.run();
  EXPECT_FALSE(h.host.caller().failed());
  const std::string& console = h.host.console();
  EXPECT_THAT(console, HasSubstr("Executing Call Event #1\n\tDialing: ATDT5551212\n"));
  EXPECT_THAT(console, HasSubstr("\nModem response: BUSY\nWaiting for redial...  Press <ESC> to exit Event\n"));
  EXPECT_THAT(console, HasSubstr("    Enter First Name : "));
  EXPECT_THAT(console, HasSubstr("Select (? = Help): "));
}

}  // namespace

namespace {

std::string garbage(std::size_t n) {
  std::string s;
  // A fixed seed gives the same bytes on every run, so a failing case can be repeated. The
  // unsigned arithmetic wraps around by definition, and bits 16 to 23 of each value become the
  // byte.
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    s.push_back(static_cast<char>(x >> 16));
  }
  return s;
}

// However the remote host misbehaves, the event ends within its limits,
// its block ends with "Event concluded" and the host is back at waiting.
TEST(CallEvent, AMisbehavingRemoteHostNeverHoldsTheEvent) {
  enum class From { kDial, kConnect, kMenu, kCommand, kTransfer };
  struct Case {
    const char* name;
    From from;
    std::string flood;  // sent every period from then on
    bool drop = false;  // instead: the line drops there
    std::int64_t period = 100;
    std::int64_t within = 15 * 60 * 1000;  // from the dial to the event's end
  };
  const std::string endless_line(127, 'z');
  const Case cases[] = {
      {"127-character lines without end at the logon", From::kConnect, endless_line},
      {"garbage at the logon", From::kConnect, garbage(200)},
      {"nothing but CRs at the logon", From::kConnect, std::string(64, '\r')},
      // The modem's CONNECT and the remote host's line ends come together.
      {"a CR every 50 ms from the CONNECT on", From::kDial, "\r", false, 50, 4 * 60 * 1000},
      {"LFs from the CONNECT on", From::kDial, "\n", false, 50, 4 * 60 * 1000},
      // The logon's three minutes are looked at between the reads.
      {"a CR every half second at the logon", From::kConnect, "\r", false, 500, 4 * 60 * 1000},
      {"the password prompt over and over", From::kConnect, "    Enter Password : \r\n"},
      {"drop at the logon", From::kConnect, "", true},
      {"garbage after the menu", From::kMenu, garbage(100)},
      {"drop at the menu", From::kMenu, "", true},
      {"pauses forever at the directory change", From::kCommand, "\r\n\t\tPress <ENTER> to Continue...\r\n"},
      {"endless lines after the download command", From::kTransfer, endless_line + "\n"},
      {"the protocol menu over and over", From::kTransfer, std::string(kProtocols) + "\r\n"},
      {"drop at the transfer", From::kTransfer, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimFlood flood;
    EventHost h(event_config(0, "RECEIVE:FILES,NEWS.TXT,2,N\n"));
    flood.attach(h.host.sim);
    SimCaller& far = h.host.caller();
    auto misbehave = [&] {
      if (c.drop) {
        far.drop_carrier();
      } else {
        far.then([&] { flood.start(c.flood, c.period); });
      }
    };
    if (c.from == From::kDial) {
      far.expect_sent(std::string(kDial) + "\r");
    } else {
      h.remote.answers();
    }
    if (c.from != From::kConnect && c.from != From::kDial) h.remote.logs_on();
    if (c.from == From::kCommand || c.from == From::kTransfer) far.expect("C FILES\r");
    if (c.from == From::kTransfer) far.type(kChanged).type(kExpertMenu).expect("D NEWS.TXT\r");
    misbehave();

    const std::int64_t start = h.host.sim.now();
    waiting_pass(h.host.hs, h.host.flags);
    const std::int64_t took = h.host.sim.now() - start;
    EXPECT_LT(took, c.within) << "the event took " << took / 1000 << " s";
    EXPECT_FALSE(h.host.sim.modem.online());
    EXPECT_THAT(h.log(), testing::StartsWith("\r\nExecuting Call Event #1 on <TS>\r\n"));
    EXPECT_THAT(h.log(), testing::EndsWith("\tEvent concluded on <TS>\r\n"));
    EXPECT_THAT(h.log(), Not(HasSubstr("successful")));
    if (c.from == From::kConnect || c.from == From::kDial) {
      EXPECT_THAT(h.log(), HasSubstr("\tLogon failure!\r\n"));
    }
    EXPECT_THAT(screen_row(h.host.sim.video, 11), HasSubstr("Waiting for Ring"));
    EXPECT_FALSE(h.host.flags.end_request);
  }
}

}  // namespace
