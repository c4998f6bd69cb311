// Programs on a pseudo terminal, in real time (most cases well under a second;
// a shell's leftovers that ignore the hang-up take the grace before the kill).

#include "real/programs/pty_runner.h"

#include "machine/clock.h"
#include "real/system_clock.h"
#include "sim/process_alive.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

using testing::HasSubstr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct ProcessRealTime : testing::Test {
  ProcessRealTime() {
    dir = fs::temp_directory_path() / ("corvalen-process-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~ProcessRealTime() override {
    child.reset();
    fs::remove_all(dir);
  }
  // A shell script in the test directory, run as the host runs a batch file.
  ProcessSpec script(const std::string& body, std::vector<std::string> args = {}) {
    fs::path p = dir / "T.BAT";
    std::ofstream(p) << body;
    ProcessSpec s;
    s.argv = {"/bin/sh", p.string()};
    s.argv.insert(s.argv.end(), args.begin(), args.end());
    s.cwd = dir.string();
    return s;
  }
  void start(const ProcessSpec& launch) {
    std::string err;
    child = runner.start(launch, &err);
    ASSERT_TRUE(child) << err;
  }
  // Pumps until done() or the time is up; collects the terminal's output.
  bool pump_until(const std::function<bool()>& done, int ms = 5000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (Clock::now() > end) return false;
      std::vector<pollfd> fds;
      runner.add_poll_fds(&fds);
      ::poll(fds.data(), fds.size(), 10);
      runner.service(fds, 0);
      std::uint8_t buf[4096];
      for (std::size_t n; (n = child->read(buf, sizeof buf)) > 0;) out.append(reinterpret_cast<char*>(buf), n);
    }
    return true;
  }
  bool finish() {
    return pump_until([&] { return child->finished(); });
  }
  void send(const std::string& s) {
    std::size_t done = 0;
    ASSERT_TRUE(pump_until([&] {
      done += child->write(reinterpret_cast<const std::uint8_t*>(s.data()) + done, s.size() - done);
      return done == s.size();
    }));
  }

  fs::path dir;
  SystemClock clock;
  PtyProcessRunner runner{clock};
  std::unique_ptr<ChildProcess> child;
  std::string out;
};

TEST_F(ProcessRealTime, EachArgumentArrivesAsOneWhateverItHolds) {
  const std::vector<std::string> args = {"1", "2400", "A;B&C$(touch PWNED)`Y`", "with blank", "*", "-n"};
  start(script("for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done\nexit 3\n", args));
  ASSERT_TRUE(finish());
  EXPECT_EQ(out, "<1>\n<2400>\n<A;B&C$(touch PWNED)`Y`>\n<with blank>\n<*>\n<-n>\n");
  EXPECT_EQ(child->exit_status(), 3);
  EXPECT_FALSE(fs::exists(dir / "PWNED"));
}

TEST_F(ProcessRealTime, TheTerminalIsRawBothWays) {
  start(script("head -c 256\n"));
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  send(all);
  ASSERT_TRUE(finish());
  EXPECT_EQ(out, all);
  EXPECT_EQ(child->exit_status(), 0);
}

TEST_F(ProcessRealTime, InputReachesItAndErrorsStayApart) {
  start(script("read line\necho \"got:$line\"\necho oops >&2\npwd\n"));
  send("hello\n");
  ASSERT_TRUE(finish());
  EXPECT_EQ(out, "got:hello\n" + fs::canonical(dir).string() + "\n");
  EXPECT_EQ(child->take_messages(), "oops\n");
}

TEST_F(ProcessRealTime, TheEnvironmentGetsItsAdditions) {
  ::setenv("CORVALEN_TEST_KEPT", "kept", 1);
  ::setenv("CORVALEN_TEST_NEW", "old", 1);
  ProcessSpec launch = script("printf '%s %s %s' \"$CORVALEN_TEST_KEPT\" \"$CORVALEN_TEST_NEW\" \"$CORVALEN_FILE\"\n");
  launch.env = {"CORVALEN_TEST_NEW=new", "CORVALEN_FILE=/x/y z"};
  start(launch);
  ASSERT_TRUE(finish());
  EXPECT_EQ(out, "kept new /x/y z");
  ::unsetenv("CORVALEN_TEST_KEPT");
  ::unsetenv("CORVALEN_TEST_NEW");
}

TEST_F(ProcessRealTime, AFullInputTakesMoreOnceTheProgramHasReadWithoutATurnBetween) {
  // The relay offers the caller's bytes right after a pump turn; when the
  // input buffer and the terminal were full and the program has read its
  // terminal empty since, the offer itself must find the room, or the relay
  // waits with nothing left to wake it.
  start(script("sleep 0.3; exec wc -c\n"));
  const std::string piece(4096, 'x');
  std::size_t sent = 0;
  for (int i = 0; i < 64; ++i) {
    const std::size_t n = child->write(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
    sent += n;
    if (n == 0) break;
  }
  ASSERT_GT(sent, 0u);
  ASSERT_LT(sent, 64u * piece.size()) << "the terminal never filled";
  // No turn: the program wakes and reads the terminal empty meanwhile.
  ::usleep(800 * 1000);
  const std::size_t more = child->write(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
  EXPECT_GT(more, 0u);
  child->hang_up();
  ASSERT_TRUE(finish());
}

TEST_F(ProcessRealTime, LastWordsSurviveAFlushOfItsTerminal) {
  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3 to flush a terminal with";
  // As lrzsz does when it ends: TCIOFLUSH on its standard input, after
  // output the host has not read yet.
  start(script("exec /usr/bin/python3 -c 'import os, termios\n"
               "os.write(1, b\"last words\")\n"
               "termios.tcflush(0, termios.TCIOFLUSH)'\n"));
  ASSERT_TRUE(finish());
  EXPECT_EQ(out, "last words");
}

TEST_F(ProcessRealTime, AProgramGetsDefaultSignalsWhateverTheHostIgnores) {
  // The host ignores SIGXFSZ; a program it runs is ended by the file size
  // limit as anywhere else (153 = 128 + SIGXFSZ).
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old);
  start(script("ulimit -f 1\nhead -c 4096 /dev/zero >BIG 2>/dev/null\necho $?\n"));
  const bool finished = finish();
  ::sigaction(SIGXFSZ, &old, nullptr);
  ASSERT_TRUE(finished);
  EXPECT_EQ(out, "153\n");
}

TEST_F(ProcessRealTime, AProgramThatCannotStart) {
  std::string err;
  ProcessSpec launch{{(dir / "NOPE").string()}, dir.string(), {}};
  EXPECT_EQ(runner.start(launch, &err), nullptr);
  EXPECT_EQ(err, "No such file or directory");
  launch = {{"/bin/sh", "-c", "true"}, (dir / "NODIR").string(), {}};
  EXPECT_EQ(runner.start(launch, &err), nullptr);
  EXPECT_EQ(runner.live(), 0u);
}

TEST_F(ProcessRealTime, AHangUpEndsIt) {
  start(script("echo ready\nsleep 30\necho never\n"));
  ASSERT_TRUE(pump_until([&] { return out == "ready\n"; }));
  const auto before = Clock::now();
  child->hang_up();
  ASSERT_TRUE(finish());
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(3));
  EXPECT_EQ(child->exit_status(), 128 + SIGHUP);
  EXPECT_EQ(out, "ready\n");
}

TEST_F(ProcessRealTime, ALeftoverBackgroundJobDoesNotHoldTheHost) {
  start(script("sleep 20 &\necho done\n"));
  ASSERT_TRUE(finish());
  EXPECT_EQ(out, "done\n");
}

std::vector<pid_t> pids_in(const fs::path& file) {
  std::vector<pid_t> pids;
  std::ifstream in(file);
  for (pid_t p; in >> p;) pids.push_back(p);
  return pids;
}

TEST_F(ProcessRealTime, AShellHasOneTerminalInTheUsualModes) {
  ProcessSpec launch = script("read line\necho \"got:$line\"\necho oops >&2\n");
  launch.terminal = ProgramTerminal::kShell;
  start(launch);
  send("hi\r");
  ASSERT_TRUE(finish());
  // The typed line echoed, CR taken as its end, LF written as CR LF, and
  // standard error on the same terminal.
  EXPECT_EQ(out, "hi\r\ngot:hi\r\noops\r\n");
  EXPECT_EQ(child->take_messages(), "");
}

TEST_F(ProcessRealTime, NothingAShellStartedOutlivesIt) {
  // A job in its session, one that ignores the hang-up, and one in a
  // session of its own that still holds the terminal.
  ProcessSpec launch = script(
      "sleep 30 & echo $! >PIDS\n"
      "(trap '' HUP; exec sleep 31) & echo $! >>PIDS\n"
      "setsid sleep 32 & echo $! >>PIDS\n"
      "sleep 0.2\necho bye\n");
  launch.terminal = ProgramTerminal::kShell;
  start(launch);
  ASSERT_TRUE(finish());
  EXPECT_EQ(out, "bye\r\n");
  const std::vector<pid_t> pids = pids_in(dir / "PIDS");
  ASSERT_EQ(pids.size(), 3u);
  for (pid_t p : pids) EXPECT_FALSE(process_alive(p)) << p;
}

// A job that leaves the program's session and lets go of its terminal is
// still the program's: it ends with it, and nothing is left waiting to be
// reaped. What the program did not start is left alone.
TEST_F(ProcessRealTime, NothingAProgramStartedOutlivesItWhereverItWent) {
  const pid_t bystander = ::fork();
  if (bystander == 0) {
    ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(bystander, 0);
  for (ProgramTerminal terminal : {ProgramTerminal::kShell, ProgramTerminal::kRaw}) {
    SCOPED_TRACE(terminal == ProgramTerminal::kShell ? "shell" : "transfer program");
    ProcessSpec launch = script(
        "setsid sleep 3019 </dev/null >/dev/null 2>&1 & echo $! >PIDS\n"
        "(setsid sh -c 'echo $$ >>PIDS; exec sleep 3020' </dev/null >/dev/null 2>&1 &)\n"
        "sleep 0.2\necho bye\n");
    launch.terminal = terminal;
    start(launch);
    ASSERT_TRUE(finish());
    const std::vector<pid_t> pids = pids_in(dir / "PIDS");
    ASSERT_EQ(pids.size(), 2u);
    for (pid_t p : pids) EXPECT_FALSE(process_alive(p)) << p;
    child.reset();
  }
  EXPECT_TRUE(process_alive(bystander));
  ::kill(bystander, SIGKILL);
  ASSERT_EQ(::waitpid(bystander, nullptr, 0), bystander);
  // No child of the host's is left, not even one that has ended.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ProcessRealTime, AShellsHangUpEndsItsJobsToo) {
  ProcessSpec launch = script("(trap '' HUP; exec sleep 30) & echo $! >PIDS\necho ready\nsleep 30\n");
  launch.terminal = ProgramTerminal::kShell;
  start(launch);
  ASSERT_TRUE(pump_until([&] { return out == "ready\r\n"; }));
  child->hang_up();
  ASSERT_TRUE(finish());
  const std::vector<pid_t> pids = pids_in(dir / "PIDS");
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_FALSE(process_alive(pids[0]));
}

TEST_F(ProcessRealTime, DestroyingARunningProgramEndsIt) {
  start(script("sleep 30\n"));
  EXPECT_EQ(runner.live(), 1u);
  const auto before = Clock::now();
  child.reset();
  EXPECT_EQ(runner.live(), 0u);
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
}

}  // namespace
