#pragma once
// What the host's serial port talks to: the modem side of a UART. Backends are
// the virtual modem (TCP callers), a real serial device (termios) and the
// simulated line of the tests. The host's own rings and "interrupt handler"
// live in comm/ and move bytes through this interface from the idle pump.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "machine/pump.h"

class Line : public PumpSource {
 public:

  // Bytes from the modem to the host; returns how many were stored (0..max).
  virtual std::size_t read(std::uint8_t* buf, std::size_t max) = 0;
  // Bytes from the host to the modem; returns how many were taken.
  virtual std::size_t write(const std::uint8_t* buf, std::size_t n) = 0;

  virtual void set_modem_control(bool dtr, bool rts) = 0;
  virtual bool carrier_detect() = 0;
  virtual bool ring_indicator() = 0;
  virtual void set_speed(std::int32_t bits_per_second) = 0;
  // The host's receive ring is full (false) or has room again (true). While
  // it is full the host reads nothing, so the bytes wait in the line; a
  // backend that polls a descriptor leaves POLLIN out meanwhile, so that a
  // full ring does not spin the pump.
  virtual void set_input_wanted(bool /*wanted*/) {}
  // The line's record of calls, where it keeps one (the virtual modem's
  // calls.log; a serial line knows no caller to name): an event of the call
  // the host is serving, a word and its fields ("logon account=... level=5"),
  // which the line stamps with the time, the door and the caller's address.
  virtual void record(std::string_view /*event*/) {}
  // Why the host ends the call ("off normally"), given before it hangs up:
  // the record's hang-up line carries it.
  virtual void record_end(std::string_view /*reason*/) {}
  // A transfer or a program has the line (true) or has given it back
  // (false). A line that translates the caller's character set passes every
  // byte as it is, both ways, from the next byte the host writes until it
  // is given back; a line that never translates ignores it.
  virtual void set_transparent(bool /*on*/) {}
  // As a pump source the line polls its descriptors and keeps its own
  // timers (RING cadence, guard times) through next_wakeup_ms().
};
