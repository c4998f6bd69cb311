// External protocols: the operator's batch file, a real shell script, runs
// with the caller's simulated line as its terminal.

#include "services/external_protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "comm/serial_port.h"
#include "log/log.h"
#include "services/transfers.h"
#include "sim/sim_session.h"
#include "state/host_state.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// Shows its arguments and directory, answers a line, and sends bytes a
// terminal line must carry as they are.
const char kEchoScript[] =
    "printf 'ARGS'; for a in \"$@\"; do printf '<%s>' \"$a\"; done; printf '\\r\\n'\n"
    "printf 'CWD:%s\\r\\n' \"$(pwd)\"\n"
    "IFS= read -r line\n"
    "printf 'GOT:%s\\r\\n' \"$line\"\n"
    "printf 'BIN:\\377\\001\\021\\023\\003\\r\\n'\n"
    "echo 'a word for the operator' >&2\n";

// Each EXTERNAL line gives a protocol's label and two batch names, and a download runs the first
// of the two. The tests pick Echo by typing 3 and Gone by typing 4, so adding or reordering
// EXTERNAL lines changes what they must type. Gone names a batch file that is not there.
struct External : testing::Test {
  External()
      : host(sim_config("USER:JOHN SMITH SECRET 5\n", "EXTERNAL:Echo,ECHOSEND,ECHORECV\nEXTERNAL:Gone,NONE,NONE\n")) {
    host.write_file("ECHOSEND.BAT", kEchoScript);
    host.write_file("ECHORECV.BAT", kEchoScript);
    // The caller stands in C:\FILES, so files the tests write below FILES/ are found by bare name.
    host.online_in("C:\\FILES");
  }
  // The mark is taken after the command line is in place and before the command runs, so the
  // result holds this command's output and nothing from earlier.
  std::string run(const std::string& line, void (*command)(HostState&)) {
    EXPECT_TRUE(host.hs.response.assign(line));
    std::size_t from = host.mark();
    command(host.hs);
    return host.received_from(from);
  }
  std::string logged() { return host.logged_since_logon(); }
  SimSession host;
};

TEST_F(External, ADownloadRunsTheBatchFileOnTheCallersLine) {
  // A name full of shell characters is one argument and runs nothing.
  const std::string name = "A&B$(ID).`X`";
  // Five bytes are written, and that size comes back as "(5 bytes)" in the text before the
  // transfer.
  host.write_file("FILES/" + name, "12345");
  // The answer is typed after the ARGS line has been seen. It ends in a line feed, not a carriage
  // return, because the script's read waits for one.
  host.caller().expect("Enter a number : ").type("3\r").expect("Start your Download\r\n")
      .expect("ARGS<1><2400><A&B$(ID).`X`>\r\n").type("hello there\n").expect("GOT:hello there\r\n");
  std::string got = run("D " + name, download_file);

  EXPECT_THAT(got, HasSubstr("\r\n\r\n\n\n\t\tReady to send A&B$(ID).`X` (5 bytes)\r\n"
                             "\t\t out COM1 at 2400 baud via Echo \r\n\r\n\t\tStart your Download\r\n"));
  // The root is resolved first, so a temporary directory reached through a link still compares
  // equal to the path the script prints.
  const std::string cwd = std::filesystem::canonical(host.root / "FILES").string();
  EXPECT_THAT(got, HasSubstr("CWD:" + cwd + "\r\n"));
  // These are the script's octal escapes in hex: \377 is ff, \021 and \023 are 11 and 13 (XON and
  // XOFF), and \003 is Ctrl-C. A line that acted on control characters would swallow some of them.
  EXPECT_THAT(got, HasSubstr("BIN:\xff\x01\x11\x13\x03\r\n"));
  EXPECT_THAT(host.console(), HasSubstr("\n\t\tStart your Download\r\n\nC:\\ECHOSEND.BAT 1 2400 A&B$(ID).`X`\r\n"));
  // The script writes this line to its standard error, which belongs on the operator's console.
  EXPECT_THAT(host.console(), HasSubstr("a word for the operator"));
  EXPECT_EQ(logged(), "\tDownload of A&B$(ID).`X` using Echo \r\n");
  // The port must not stay marked as suspended once the program has ended and the host talks to
  // the caller again.
  EXPECT_FALSE(host.hs.port->suspended);
  EXPECT_TRUE(host.caller().done());
}

// A UTF-8 caller: the program's bytes pass as they are both ways, and the
// host's own text around it is translated.
TEST_F(External, OnATranslatingLineTheProgramsBytesPassAsTheyAre) {
  host.sim.line.translate_charset(true);
  host.write_file("FILES/DATA.BIN", "x");
  bool transparent_while_running = false;
  // The line is sampled when CWD: arrives. The script then still has to read a line that is typed
  // after this step, so it is certain to be running.
  host.caller().expect("Enter a number : ").type("3\r").expect("CWD:").then([&] {
    transparent_while_running = host.sim.line.transparent();
  });
  // C3 A9 is one letter in UTF-8. Translation on the way in or out would change the pair, so
  // finding both bytes after GOT: checks both directions.
  host.caller().type("\xC3\xA9\n").expect("BIN:");
  std::string got = run("D DATA.BIN", download_file);
  EXPECT_TRUE(transparent_while_running);
  EXPECT_THAT(got, HasSubstr("GOT:\xC3\xA9\r\nBIN:\xff\x01\x11\x13\x03\r\n"));
  EXPECT_FALSE(host.sim.line.transparent());
  EXPECT_FALSE(host.hs.port->suspended);
}

// The name reaches the script in upper case, $home becoming $HOME, but the shell characters in it
// expand nothing and split nothing: it is still one argument.
TEST_F(External, AnUploadPassesTheNameAsTyped) {
  host.caller().expect("Enter a number : ").type("3\r").expect("Start your Upload\r\n")
      .expect("ARGS<1><2400><$HOME;`ID`&Y>\r\n").type("x\n");
  std::string got = run("U $home;`id`&y", upload_file);
  EXPECT_THAT(got, HasSubstr("\t\tReady to receive $HOME;`ID`&Y \r\n\t\t from COM1 at 2400 baud using Echo \r\n"));
  EXPECT_THAT(got, HasSubstr("GOT:x"));
  EXPECT_EQ(logged(), "\tUpload of $HOME;`ID`&Y using Echo \r\n");
  EXPECT_TRUE(host.caller().done());
}

TEST_F(External, ALostLineEndsTheProgram) {
  // Replaces the fixture's script with one that would hold the line for 30 seconds.
  host.write_file("ECHOSEND.BAT", "echo waiting\nsleep 30\necho never\n");
  host.write_file("FILES/DATA.BIN", "x");
  host.caller().expect("Enter a number : ").type("3\r").expect("waiting").drop_carrier();
  // Real time is measured here, not the simulation's. Returning in under 5 seconds shows that the
  // program was ended when the carrier dropped, and did not run out its 30-second sleep.
  const auto before = std::chrono::steady_clock::now();
  std::string got = run("D DATA.BIN", download_file);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_THAT(got, Not(HasSubstr("never")));
  EXPECT_FALSE(host.hs.port->suspended);
  EXPECT_FALSE(host.sim.line.transparent());
}

// The caller is told to start as usual, the console shows the DOS error, and the log entry is
// written although no program ran.
TEST_F(External, AMissingBatchFileIsTheOperatorsToSee) {
  host.write_file("FILES/DATA.BIN", "x");
  host.caller().expect("Enter a number : ").type("4\r");
  std::string got = run("D DATA.BIN", download_file);
  EXPECT_THAT(got, HasSubstr("Start your Download"));
  EXPECT_THAT(host.console(), HasSubstr("C:\\NONE.BAT 1 2400 DATA.BIN\r\nDOS error! File not found\n"));
  EXPECT_EQ(logged(), "\tDownload of DATA.BIN using Gone \r\n");
}

// Calls external_command directly, without a caller or a transfer, to compare the DOS command line
// shown with the argument vector launched.
TEST(ExternalCommand, TheArgumentVectorAndTheCommandLineShown) {
  SimSession host(sim_config("USER:JOHN SMITH SECRET 5\n"));
  // The lower-case host file is what the name ZMSEND has to find. The shown text keeps the DOS
  // spelling while argv carries the host's own.
  host.write_file("zmsend.bat", "");
  host.hs.session.connect_baud = 19200;
  host.hs.settings.com_port = 2;
  ExternalCommand c = external_command(host.hs, "ZMSEND", "X Y;Z");
  EXPECT_EQ(c.text, "C:\\ZMSEND.BAT 2 19200 X Y;Z\r");
  EXPECT_EQ(c.problem, "");
  const std::string root = std::filesystem::canonical(host.root).string();
  EXPECT_EQ(c.launch.argv, (std::vector<std::string>{"/bin/sh", root + "/zmsend.bat", "2", "19200", "X Y;Z"}));
  EXPECT_EQ(c.launch.cwd, root);
  EXPECT_TRUE(c.launch.env.empty()) << "no file can have that name";

  // The host file behind the DOS name, whatever its case.
  host.write_file("readme.txt", "x");
  // The environment entry carries the real spelling, readme.txt, where the command was given
  // README.TXT.
  c = external_command(host.hs, "ZMSEND", "README.TXT");
  EXPECT_EQ(c.launch.env, (std::vector<std::string>{"CORVALEN_FILE=" + root + "/readme.txt"}));
  // A missing batch file is reported through the problem text, the same words the console shows
  // after "DOS error!".
  c = external_command(host.hs, "NOSUCH", "README.TXT");
  EXPECT_EQ(c.problem, "File not found");
}

}  // namespace
