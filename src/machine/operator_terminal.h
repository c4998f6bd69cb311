#pragma once
// The operator's own terminal lent to a program for a while, as COMMAND.COM
// once had the PC's screen and keyboard: the host's picture and keys stand
// aside, the terminal is in the modes it had before the host took it, and
// the program runs in its foreground. When the program has ended the host
// takes the terminal back: its own modes again, the whole picture drawn
// anew from the video memory.
//
//   if (term->start({"/bin/sh"}, &err)) while (term->running()) machine.idle();

#include <string>
#include <vector>

class OperatorTerminal {
 public:
  virtual ~OperatorTerminal() = default;
  // Shows the console's text on the cleared terminal and starts the
  // program (argv[0] a path) with the host's environment. False, with
  // *err, when it could not start; the terminal is the host's again then.
  virtual bool start(const std::vector<std::string>& argv, std::string* err) = 0;
  // True while the program runs; false once it has ended and the terminal
  // is the host's again.
  virtual bool running() = 0;
};
