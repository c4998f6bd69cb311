#pragma once
// The operator terminal of production: the curses terminal lent to a
// program in the foreground of its job control, with the terminal's keys
// and renderer off the pump meanwhile.

#include <sys/types.h>

#include "platform/operator_terminal.h"

class CursesTerminal;
class Pump;
class TerminalSources;
class VideoMemory;

class TerminalLoan : public OperatorTerminal {
 public:
  TerminalLoan(CursesTerminal& terminal, TerminalSources& sources, Pump& pump, const VideoMemory& video)
      : terminal_(terminal), sources_(sources), pump_(pump), video_(video) {}
  ~TerminalLoan() override;

  bool start(const std::vector<std::string>& argv, std::string* err) override;
  bool running() override;

 private:
  void take_back();

  CursesTerminal& terminal_;
  TerminalSources& sources_;
  Pump& pump_;
  const VideoMemory& video_;
  pid_t pid_ = -1;
  bool foreground_ = false;  // the program's process group has the terminal
};
