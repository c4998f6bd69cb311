#pragma once
// The machine the host runs on: a clock and one idle pump, on which the
// host's deadline, its programs, the line and the serial port's service (the
// "interrupt handler", right after the line) take their turns in that order,
// then any other source (keyboard, screen). Every wait loop's idle() is that
// pump's turn. Production waits in poll(), on the system clock, until a
// descriptor is ready or something is due; the
// simulation builds the same machine on its virtual clock with a wait that
// moves that clock, so both run one turn order.
//
//   HostMachine m(hs, fs, console, keyboard);
//   m.set_line(line);   // the backend hs.settings.com_port is mapped to
//   hs.machine = &m.machine();

#include "comm/serial_port.h"
#include "comm/timers.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "machine/process.h"
#include "machine/pump.h"
#include "real/programs/pty_runner.h"
#include "real/system_clock.h"

struct HostState;
class Keyboard;
class TextConsole;
namespace dos {
class Fs;
}

class HostMachine {
 public:
  // No bound on a wait: every change that matters wakes the pump or gives
  // it a time (a serial device asks for turns to read its modem lines), and
  // each wake costs a waiting host CPU.
  static constexpr int kMaxWaitMs = -1;

  // Production: the system clock, poll() as the wait.
  HostMachine(HostState& hs, dos::Fs& fs, TextConsole& console, Keyboard& keyboard);
  // Another clock and wait (the simulation's).
  HostMachine(HostState& hs, dos::Fs& fs, TextConsole& console, Keyboard& keyboard, Clock& clock, int max_wait_ms,
              Pump::Wait wait);
  HostMachine(const HostMachine&) = delete;
  HostMachine& operator=(const HostMachine&) = delete;

  // Replaces the line; the port's service stays after it in the pump.
  void set_line(Line* line);
  // Any other source (keyboard, screen); it takes its turn after the port.
  void add_source(PumpSource* source) { pump_.add(source); }

  Machine& machine() { return machine_; }
  Pump& pump() { return pump_; }
  Clock& clock() { return clock_; }
  PtyProcessRunner& processes() { return processes_; }

 private:
  SystemClock system_clock_;
  Clock& clock_;
  Pump pump_;
  PortPumpSource port_source_;
  DeadlinePumpSource deadline_source_;
  PtyProcessRunner processes_;
  Machine machine_;
};
