#pragma once
// Programs the host runs for its caller (the batch files of external
// protocols, the remote shell): a program started from an argument vector,
// never from a command string, in a directory of its own choosing, on
// pseudo terminals whose bytes the host relays to and from the caller's
// line. A transfer program gets raw terminals as its standard input (its
// controlling terminal) and output and a pipe as its standard error, which
// the host shows on its console; a shell gets one terminal for all three,
// set up as a terminal line usually is.
//
// Nothing a program started outlives it. Each runs under a keeper, a
// process of the host's that is the reaper of all the program's
// descendants, wherever they went (a session of their own, no terminal,
// their parent gone). Once the program has ended, everything it left is
// hung up (killed when still there seconds later), and the program counts
// as finished only when all of that is gone; a shell's terminal hanging up
// sweeps the same way at once.
//
//   auto child = machine.processes->start({{"/bin/sh", script, "1", "2400", name}, dir}, &err);
//   while (!child->finished()) { ...child->read()/write()...; machine.idle(); }

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/pump.h"

// How a program meets its terminal.
enum class ProgramTerminal {
  // Every byte passes both ways as it is (no echo, no line editing, no
  // signals from bytes), standard output on a terminal of its own, standard
  // error to the host's console: transfer programs.
  kRaw,
  // One terminal for standard input, output and error with echo, line
  // editing, CR read as a line end and Ctrl-C as an interrupt: a shell for
  // the caller. Everything still holding its terminal counts as left by it.
  kShell,
};

struct ProcessSpec {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string cwd;                // host directory it runs in
  std::vector<std::string> env;   // NAME=value, added to the host's environment
  ProgramTerminal terminal = ProgramTerminal::kRaw;
};

// Destroying one kills whatever of it and of what it left is still there.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // What the program wrote to its terminal; up to max bytes, 0 when none
  // is waiting.
  virtual std::size_t read(std::uint8_t* buf, std::size_t max) = 0;
  // Bytes for its terminal; returns how many were taken (0 when its input
  // is full or it has ended).
  virtual std::size_t write(const std::uint8_t* buf, std::size_t n) = 0;
  // What it wrote to its standard error since the last call.
  virtual std::string take_messages() = 0;
  // The line dropped: the program's terminal hangs up (SIGHUP to its
  // process group, to all it started for a shell; SIGKILL when still there
  // seconds later).
  virtual void hang_up() = 0;
  // True once it has ended, all its terminal output has been read and what
  // it left is gone.
  virtual bool finished() = 0;
  // Its exit code, or 128 + the signal that ended it; -1 while it runs.
  virtual int exit_status() = 0;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Nothing, with *err, when the program cannot be started.
  virtual std::unique_ptr<ChildProcess> start(const ProcessSpec& launch, std::string* err) = 0;
};
