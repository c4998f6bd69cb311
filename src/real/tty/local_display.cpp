#include "real/tty/local_display.h"

#include <cstdlib>

#include "machine/machine.h"
#include "machine/pump.h"
#include "pc/screen_text.h"
#include "real/tty/curses_terminal.h"
#include "real/tty/terminal_loan.h"
#include "real/tty/terminal_signals.h"
#include "real/tty/terminal_sources.h"

namespace {
void restore_at_exit() { emergency_terminal_restore(); }
}  // namespace

LocalDisplay::LocalDisplay(bool headless, std::string* note) {
  install_termination_signals();
  static const bool registered = std::atexit(restore_at_exit) == 0;
  (void)registered;
  if (!headless) {
    install_stop_signals();
    std::string err;
    terminal_ = CursesTerminal::open(&err);
    if (terminal_ == nullptr && note != nullptr) *note = err;
  }
  if (terminal_ != nullptr) {
    sources_ = std::make_unique<TerminalSources>(video_, *terminal_, *terminal_, terminal_continued_fd());
  } else {
    console_.set_mirror(&stream_);
  }
}

LocalDisplay::~LocalDisplay() { close(); }

Keyboard& LocalDisplay::keyboard() {
  if (sources_ != nullptr) return sources_->keyboard();
  return no_keys_;
}

void LocalDisplay::attach(Machine& machine, Pump& pump) {
  if (sources_ != nullptr) {
    sources_->add_to(pump);
    pump_ = &pump;
    loan_ = std::make_unique<TerminalLoan>(*terminal_, *sources_, pump, video_);
    machine.operator_terminal = loan_.get();
    machine_ = &machine;
  }
  // Headless, or once the terminal is given back: the plain lines leave on
  // the pump's turns.
  stream_.set_clock(machine.clock.get());
  pump.add(&stream_);
  pump.add(&termination_wake_);
}

void LocalDisplay::close() {
  if (terminal_ == nullptr || closed_) return;
  if (machine_ != nullptr) {
    machine_->operator_terminal = nullptr;
    machine_ = nullptr;
  }
  loan_.reset();
  if (pump_ != nullptr) {
    sources_->remove_from(*pump_);
    pump_ = nullptr;
  }
  bool utf8 = terminal_->utf8();
  terminal_->close();
  std::string text = screen_text(video_, utf8);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  // From here on the console's text goes to standard output as plain lines;
  // the keyboard stays in the machine, with no keys to give.
  console_.set_mirror(&stream_);
  closed_ = true;
}
