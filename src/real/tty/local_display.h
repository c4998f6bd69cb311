#pragma once
// The operator's side of the machine put together: video memory, the text
// console over it, and either the terminal (renderer and keyboard, both
// driven by the idle pump) or, headless, the console's text as plain lines
// on standard output and no keys. The host writes through the same console
// and screen either way.

#include <cstdio>
#include <memory>
#include <string>

#include "machine/keyboard.h"
#include "pc/text_console.h"
#include "pc/video_memory.h"
#include "real/tty/stream_console.h"
#include "real/tty/terminal_signals.h"

class CursesTerminal;
class Pump;
class TerminalLoan;
class TerminalSources;
struct Machine;

class LocalDisplay {
 public:
  // Installs the termination signal handlers, then opens the terminal unless
  // headless is asked for or standard input and output are not a terminal
  // (with the stop and continue handlers, which redraw it).
  // When a terminal was wanted but could not be used, note says why (the
  // host then runs headless).
  explicit LocalDisplay(bool headless, std::string* note = nullptr);
  ~LocalDisplay();
  LocalDisplay(const LocalDisplay&) = delete;
  LocalDisplay& operator=(const LocalDisplay&) = delete;

  // Hands the terminal to the machine (built on this console and keyboard)
  // and the terminal's sources to the pump.
  void attach(Machine& machine, Pump& pump);
  // Gives the terminal back as found and leaves the last screen's text on
  // it, as a DOS program's screen stayed after it ended. Safe to call twice.
  void close();

  bool headless() const { return terminal_ == nullptr || closed_; }
  VideoMemory& video() { return video_; }
  TextConsole& console() { return console_; }
  Keyboard& keyboard();

 private:
  VideoMemory video_;
  StreamConsole stream_{stdout};
  TerminationWake termination_wake_;
  TextConsole console_{video_};
  NullKeyboard no_keys_;
  std::unique_ptr<CursesTerminal> terminal_;
  std::unique_ptr<TerminalSources> sources_;
  std::unique_ptr<TerminalLoan> loan_;  // after what it lends
  Machine* machine_ = nullptr;
  Pump* pump_ = nullptr;
  bool closed_ = false;
};
