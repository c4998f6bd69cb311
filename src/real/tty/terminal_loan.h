#pragma once
// The operator terminal of production: the curses terminal lent to a
// program in the foreground of its job control, with the terminal's keys
// and renderer off the pump meanwhile.

#include <sys/types.h>

#include "machine/operator_terminal.h"
#include "machine/pump.h"

class CursesTerminal;
class TerminalSources;
class VideoMemory;

// While lent it is a source of the pump itself: nothing else may wake a
// waiting host, so the program's end (its pidfd) and a stop (looked for a
// few times a second) must.
class TerminalLoan : public OperatorTerminal, private PumpSource {
 public:
  TerminalLoan(CursesTerminal& terminal, TerminalSources& sources, Pump& pump, const VideoMemory& video)
      : terminal_(terminal), sources_(sources), pump_(pump), video_(video) {}
  ~TerminalLoan() override;

  bool start(const std::vector<std::string>& argv, std::string* err) override;
  bool running() override;

 private:
  void take_back();

  void add_poll_fds(std::vector<pollfd>* fds) override;
  void service(const std::vector<pollfd>& fds, std::int64_t now_ms) override;
  std::int64_t next_wakeup_ms() override;

  CursesTerminal& terminal_;
  TerminalSources& sources_;
  Pump& pump_;
  const VideoMemory& video_;
  pid_t pid_ = -1;
  bool foreground_ = false;  // the program's process group has the terminal
  int pidfd_ = -1;
  std::int64_t last_turn_ms_ = -1;  // -1: no turn yet since the loan began
};
