#include "wiring/host_machine.h"

#include "machine/keyboard.h"
#include "machine/line.h"
#include "pc/text_console.h"
#include "real/tty/terminal_signals.h"

HostMachine::HostMachine(HostState& hs, dos::Fs& fs, TextConsole& console, Keyboard& keyboard)
    : HostMachine(hs, fs, console, keyboard, system_clock_, kMaxWaitMs, Pump::poll_wait) {
  machine_.termination = termination_requested;
  machine_.superuser = running_as_superuser;
}

HostMachine::HostMachine(HostState& hs, dos::Fs& fs, TextConsole& console, Keyboard& keyboard, Clock& clock,
                         int max_wait_ms, Pump::Wait wait)
    : clock_(clock),
      pump_(clock_, max_wait_ms, std::move(wait)),
      port_source_(hs),
      deadline_source_(hs),
      processes_(clock_),
      machine_(clock_, fs, console, console, keyboard, processes_) {
  pump_.add(&deadline_source_);
  pump_.add(&port_source_);
  pump_.add(&processes_);
  machine_.idle = [this] { pump_.idle(); };
}

void HostMachine::set_line(Line* line) {
  if (machine_.line != nullptr) pump_.remove(machine_.line);
  machine_.line = line;
  if (line == nullptr) return;
  // The line reads its descriptor before the port takes the bytes, and what
  // the port wrote during the turn goes out at its end (the line's after_turn).
  pump_.remove(&port_source_);
  pump_.add(line);
  pump_.add(&port_source_);
}
