// The S command: the operator's CVREMOTE.BAT, a real shell script, on the
// caller's simulated line (RemoteShell, real processes), and the operator's
// shell on the host's terminal, which the simulation lends for a stretch of
// virtual time (LocalShell).

#include "services/shells.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "comm/serial_port.h"
#include "input/local_input.h"
#include "machine/environment.h"
#include "machine/keyboard.h"
#include "pc/screen_text.h"
#include "pc/text_console.h"
#include "sim/process_alive.h"
#include "sim/sim_session.h"
#include "state/host_state.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// The order matters where a test picks a user by index: 0 is Ann with level 10, who meets
// SHELL:10, and 1 is John with level 5, who does not.
const std::string kUsers = "USER:ANN SYSOP BOSS 10\nUSER:JOHN SMITH SECRET 5\n";
const char kFirst[] = "Enter First Name";
const char kMenu[] = "Select : ";

// An environment variable set for one test and put back after it.
struct ScopedEnv {
  // Members are initialised in the order they are declared, so name_ is filled before old_ reads
  // it. The lookup must use name_, because the parameter has already been moved from.
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)), old_(env_get(name_)) {
    env_set(name_, value);
  }
  // A variable that was unset before is held as an empty optional and becomes unset again, not an
  // empty string.
  ~ScopedEnv() { env_set(name_, old_); }
  std::string name_;
  std::optional<std::string> old_;
};

TEST(RemoteShellRealTime, TheBatchFileRunsOnTheCallersLineAndTheMenuComesBack) {
  SimSession host(sim_config(kUsers, "SHELL:10\nCARRIER:Y\n"));
  host.write_file("CVREMOTE.BAT",
                  "printf 'ARGS'; for a in \"$@\"; do printf '<%s>' \"$a\"; done; echo\n"
                  "sleep 60 & echo $! >PIDS\n"
                  "PS1='shell> ' exec /bin/sh -i\n");
  // A UTF-8 caller: the shell has the line as it is, both ways.
  host.sim.line.translate_charset(true);
  bool transparent_in_shell = false;
  host.caller().expect(kFirst).type("ann sysop boss\r").expect(kMenu)
      // Anything that moved the port off the connection speed is undone.
      .then([&] { port_configure(host.hs, *host.hs.port, 9600, 'N', 8, 1); })
      .type("S\r").expect("ARGS<1><2400>\r\n").expect("shell> ")
      .then([&] { transparent_in_shell = host.sim.line.transparent(); }).type("echo hi there\r")
      .expect("echo hi there\r\nhi there\r\nshell> ").type("exit\r").expect(kMenu)
      .type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_THAT(host.console(), HasSubstr("S\nCVREMOTE.BAT 1 2400\n"));
  EXPECT_EQ(host.hs.lines[18], "CVREMOTE.BAT 1 2400");
  EXPECT_EQ(host.hs.port->divisor, 115200 / 2400);
  EXPECT_FALSE(host.hs.port->suspended);
  EXPECT_TRUE(transparent_in_shell);
  EXPECT_FALSE(host.sim.line.transparent());
  // What the script left running was ended with it.
  std::ifstream pids(host.root / "PIDS");
  pid_t pid = 0;
  ASSERT_TRUE(pids >> pid);
  EXPECT_FALSE(process_alive(pid));
  EXPECT_THAT(host.log_masked(), HasSubstr("\tOff normally on <TS>"));
}

TEST(RemoteShellRealTime, ADroppedLineEndsTheShellAllItStartedAndTheSession) {
  SimSession host(sim_config(kUsers, "SHELL:10\nCARRIER:Y\n"));
  // A job that ignores the hang-up, as nohup makes one.
  host.write_file("CVREMOTE.BAT", "(trap '' HUP; exec sleep 60) & echo $! >PIDS\necho ready\nexec sleep 60\n");
  host.caller().expect(kFirst).type("ann sysop boss\r").expect(kMenu).type("S\r").expect("ready").drop_carrier();
  host.call();
  std::ifstream pids(host.root / "PIDS");
  pid_t pid = 0;
  ASSERT_TRUE(pids >> pid);
  EXPECT_FALSE(process_alive(pid));
  EXPECT_THAT(host.log_masked(), HasSubstr("\tOff abnormally on <TS>"));
  EXPECT_FALSE(host.hs.port->suspended);
  EXPECT_FALSE(host.sim.line.transparent());
}

TEST(RemoteShellRealTime, TheBatchFileAlongPath) {
  SimSession host(sim_config(kUsers, "SHELL:10\n"));
  const std::filesystem::path bin = host.root / "BIN";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "CVREMOTE.BAT") << "echo \"from the path in $(pwd)\"\n";
  ScopedEnv path("PATH", bin.string() + ":" + env_get("PATH").value_or("/usr/bin:/bin"));
  host.online_in("C:\\FILES");
  std::size_t from = host.mark();
  dos_shell(host.hs);
  EXPECT_EQ(host.received_from(from),
            "from the path in " + std::filesystem::canonical(host.root / "FILES").string() + "\r\n");
}

TEST(RemoteShellRealTime, Refusals) {
  struct Case {
    const char* name;
    std::string extra;
    int user;
    bool script;
    std::int32_t speed;
    std::string said;
    bool root = false;
  };
  const std::vector<Case> cases = {
      {"below the level", "SHELL:10\n", 1, true, 2400,
       "\r\n\r\n\tInsufficient security to execute a DOS Shell.\r\n\r\n"},
      {"no SHELL: line", "", 0, true, 2400, "\r\n\r\n\tInsufficient security to execute a DOS Shell.\r\n\r\n"},
      {"no batch file", "SHELL:10\n", 0, false, 2400, "\r\n\r\n\tCould not find CVREMOTE.BAT\r\n\r\n"},
      {"speed zero", "SHELL:10\n", 0, true, 0, "\r\n\a\tBaud rate error! Currently set to zero!.\r\n\r\n"},
      {"a host running as root", "SHELL:10\n", 0, true, 2400,
       "\r\n\a\tSorry! No DOS Shell while the host runs as root.\r\n\r\n", true},
      // Below the level nobody learns how the host runs.
      {"as root, below the level", "SHELL:10\n", 1, true, 2400,
       "\r\n\r\n\tInsufficient security to execute a DOS Shell.\r\n\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimSession host(sim_config(kUsers, c.extra));
    host.sim.machine.superuser = [&c] { return c.root; };
    if (c.script) host.write_file("CVREMOTE.BAT", "echo ran >RAN\n");
    host.online_in("C:\\");
    host.hs.session.current_user = static_cast<std::int16_t>(c.user);
    host.hs.session.connect_baud = c.speed;
    std::size_t from = host.mark();
    dos_shell(host.hs);
    EXPECT_EQ(host.received_from(from), c.said);
    EXPECT_FALSE(std::filesystem::exists(host.root / "RAN"));
  }
}

struct LocalShell : testing::Test {
  LocalShell() : host(sim_config(kUsers, "SHELL:10\n")) {}
  // Returns a copy, so that a snapshot taken before the shell does not change along with the
  // screen.
  std::array<VideoCell, VideoMemory::kCells> cells() const { return host.sim.video.cells(); }
  SimSession host;
  ScopedEnv shell{"SHELL", "/usr/local/bin/opshell"};
};

TEST_F(LocalShell, SInALocalSessionLendsTheTerminalToTheOperatorsShell) {
  ScopedEnv prompt("PROMPT", "$p$g");
  host.keyboard().expect(kFirst).type("ann sysop boss\r").expect(kMenu).type("S\r").expect(kMenu)
      .type("G\r").expect("comment").type("N\r");
  host.local();
  EXPECT_TRUE(host.keyboard().done());
  ASSERT_EQ(host.sim.terminal.starts.size(), 1u);
  const SimOperatorTerminal::Start& s = host.sim.terminal.starts[0];
  EXPECT_EQ(s.argv, std::vector<std::string>{"/usr/local/bin/opshell"});
  // The shell gets a prompt ending in $$ in place of the operator's $G; once it is over the
  // operator's own comes back, in upper case.
  EXPECT_EQ(s.prompt, "$P$$");
  // The menu must be gone from the screen while the shell has it: the notice is all there is.
  EXPECT_EQ(s.screen, "Type EXIT to return to program . . .\n");
  EXPECT_EQ(env_get("PROMPT"), "$P$G");
}

TEST_F(LocalShell, TheScreenAndTheCursorComeBackAsTheyWere) {
  host.sim.screen.go_to(5, 7);
  host.sim.screen.put_text("the host's screen");
  // The cells, the row and the column are recorded apart, because restoring the text would not by
  // itself put the cursor back.
  const auto before = cells();
  const int row = host.sim.video.cursor_row();
  const int column = host.sim.video.cursor_column();
  local_dos_shell(host.hs);
  ASSERT_EQ(host.sim.terminal.starts.size(), 1u);
  EXPECT_EQ(host.sim.terminal.starts[0].screen, "Type EXIT to return to program . . .\n");
  EXPECT_TRUE(cells() == before);
  EXPECT_EQ(host.sim.video.cursor_row(), row);
  EXPECT_EQ(host.sim.video.cursor_column(), column);
  EXPECT_EQ(host.hs.screen.top, -1);
}

TEST_F(LocalShell, ThePromptComesBackCutAndUpperCased) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {"$p$g", "$P$G"},
      {std::nullopt, std::nullopt},
      {"$p$g and a long tail here", "$P$G AND A LONG TAIL"},
  };
  // The long value has 25 characters and comes back with its first 20, "$P$G AND A LONG TAIL". A
  // variable that was not set must stay unset.
  for (const auto& [was, after] : cases) {
    ScopedEnv prompt("PROMPT", was);
    local_dos_shell(host.hs);
    EXPECT_EQ(env_get("PROMPT"), after) << was.value_or("(unset)");
  }
}

TEST_F(LocalShell, WhichShell) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "/bin/sh"},
      {"", "/bin/sh"},
      {"sh", "/bin/sh"},  // along PATH
      {"no-such-shell-here", "/bin/sh"},
  };
  // With PATH cut down to /bin, the bare name sh can resolve to /bin/sh only. An unset, empty or
  // unknown SHELL falls back to the same program.
  ScopedEnv path("PATH", "/bin");
  for (const auto& [value, used] : cases) {
    // Nested inside the fixture's own setting of SHELL, which is put back at the end of each
    // round.
    ScopedEnv shell_var("SHELL", value);
    // The terminal adds one record per start, so the list is emptied to keep index 0 for this
    // round.
    host.sim.terminal.starts.clear();
    local_dos_shell(host.hs);
    ASSERT_EQ(host.sim.terminal.starts.size(), 1u);
    EXPECT_EQ(host.sim.terminal.starts[0].argv, std::vector<std::string>{used}) << value.value_or("(unset)");
  }
}

TEST_F(LocalShell, AltCAtAConsolePromptOpensTheShellAndTheLineGoesOn) {
  // The column comes first, then the row: the prompt starts at the left edge of row 3, the row
  // read back below.
  host.sim.screen.go_to(1, 3);
  host.sim.screen.put_text("Name? ");
  host.keyboard().type("AB").press_extended(pc_key::kAltC).type("C\r");
  // The letters typed before the shell are kept, and Alt-C itself adds nothing to the line.
  EXPECT_EQ(read_console_line(host.hs, 12), "ABC");
  ASSERT_EQ(host.sim.terminal.starts.size(), 1u);
  // The six characters of the prompt, the three letters and one blank make up the ten compared;
  // the blank shows that nothing was left behind the line.
  EXPECT_EQ(screen_row(host.sim.video, 3).substr(0, 10), "Name? ABC ");
}

TEST_F(LocalShell, AShellThatCannotStartLeavesTheScreenAsItWas) {
  // Makes the terminal refuse to start a shell, so the host has to put back a screen it had
  // already prepared to give away.
  host.sim.terminal.fail = true;
  host.sim.screen.put_text("kept");
  const auto before = cells();
  local_dos_shell(host.hs);
  EXPECT_TRUE(cells() == before);
}

}  // namespace
