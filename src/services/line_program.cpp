#include "services/line_program.h"

#include <cstdint>
#include <memory>

#include "comm/serial_port.h"
#include "machine/line.h"
#include "machine/machine.h"
#include "machine/process.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

// As much as the line or the program holds at once (the virtual modem and
// the runner each keep 16 KB a direction).
constexpr std::size_t kChunk = 16 * 1024;

// Bytes on their way from one side to the other; a side that takes only
// part keeps the rest waiting, so neither side is read faster than the
// other drains.
struct Pending {
  std::uint8_t buf[kChunk];
  std::size_t from = 0;
  std::size_t to = 0;
  bool empty() const { return from == to; }
};

}  // namespace

int run_line_program(HostState& hs, const ProcessSpec& launch, std::string* err) {
  if (hs.port == nullptr || hs.port->line == nullptr) {
    if (err) *err = "no program runner";
    return -1;
  }
  SerialPort& port = *hs.port;
  Line& line = *port.line;

  port_suspend(hs, port);
  std::unique_ptr<ChildProcess> child = hs.machine->processes->start(launch, err);
  if (!child) {
    port_resume(hs, port);
    return -1;
  }
  // The program's bytes are its own: the caller's character set is off
  // both ways while it has the line, and back on once its last byte is on
  // the line, however it ended.
  line.set_transparent(true);

  Pending to_child;
  Pending to_line;
  bool hung_up = false;
  for (;;) {
    // Everything either side has ready moves before the pump waits: a turn
    // that leaves bytes in hand would sleep on them.
    for (bool moved = true; moved;) {
      moved = false;
      if (to_child.empty() && !hung_up) {
        to_child.from = 0;
        to_child.to = line.read(to_child.buf, kChunk);
      }
      if (!to_child.empty()) {
        const std::size_t n = child->write(to_child.buf + to_child.from, to_child.to - to_child.from);
        to_child.from += n;
        moved = moved || n > 0;
        // A program that has ended takes nothing more: what the caller still
        // sends is dropped.
        if (child->finished()) to_child.from = to_child.to;
      }
      if (to_line.empty()) {
        to_line.from = 0;
        to_line.to = child->read(to_line.buf, kChunk);
      }
      if (!to_line.empty()) {
        if (hung_up) {
          to_line.from = to_line.to;
        } else {
          const std::size_t n = line.write(to_line.buf + to_line.from, to_line.to - to_line.from);
          to_line.from += n;
          moved = moved || n > 0;
        }
      }
    }
    console_print(hs, child->take_messages());

    if (!hung_up && !line.carrier_detect()) {
      child->hang_up();
      hung_up = true;
    }
    if (child->finished() && to_line.empty()) break;
    hs.machine->idle();
  }
  console_print(hs, child->take_messages());
  const int status = child->exit_status();
  child.reset();

  line.set_transparent(false);
  port_resume(hs, port);
  if (hs.session.connect_baud != 0) port_configure(hs, port, hs.session.connect_baud, 'N', 8, 1);
  return status;
}
