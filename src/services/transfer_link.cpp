#include "services/transfer_link.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "comm/serial_port.h"
#include "comm/timers.h"
#include "dos/dosfs.h"
#include "input/input_pass.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "services/transfer_window.h"
#include "state/host_state.h"

namespace {

std::int64_t now_ms(HostState& hs) { return hs.machine->clock->monotonic_ms(); }

// The reports into the window, then the bytes onto the line, the pump
// turning while the line takes no more.
void carry_out(HostState& hs, xfer::XmodemOutput& out) {
  for (const xfer::TransferReport& r : out.reports) transfer_status(hs, r.blocks, r.bytes, r.message);
  if (!out.to_line.empty()) port_put_bytes_wait(hs, out.to_line.data(), out.to_line.size());
  out.clear();
}

// What has arrived, no more than the transfer takes (what follows it stays
// in the ring): the byte that decides on its own, or a run.
std::size_t take_arrived(SerialPort& port, const xfer::XmodemTransfer& t, std::uint8_t* buf, std::size_t room) {
  const std::size_t wanted = xfer::xmodem_wanted(t);
  if (wanted == 1) {
    const int b = port_get_byte(port);
    if (b < 0) return 0;
    buf[0] = static_cast<std::uint8_t>(b);
    return 1;
  }
  return port_take_ready(port, buf, std::min(room, wanted));
}

// Waits for the next thing the transfer takes and hands it over: what has
// arrived or the emptied line it waits for before EOT; else the request to
// end, a lost carrier, or the time once the host's deadline has passed.
void next_input(HostState& hs, xfer::XmodemTransfer& t, xfer::XmodemOutput& out) {
  SerialPort& port = *hs.port;
  std::array<std::uint8_t, 2 + 1024 + 2> buf;  // a 1K block's body
  const bool draining = t.phase == xfer::XmodemPhase::kDrain;
  for (;;) {
    if (draining) {
      if (port_tx_count(port) == 0) {
        xfer::xmodem_sent(t, now_ms(hs), out);
        return;
      }
    } else if (const std::size_t n = take_arrived(port, t, buf.data(), buf.size()); n > 0) {
      xfer::xmodem_bytes(t, buf.data(), n, now_ms(hs), out);
      return;
    }
    // Told to end (SIGTERM and the like), the host cancels the transfer as
    // the protocol does rather than run it to its end. The line empties
    // between blocks, so this comes round at least once a block.
    if (hs.machine->termination() != 0) {
      xfer::xmodem_told_to_end(t, out);
      return;
    }
    // With the carrier watched, a caller who hangs up ends the transfer
    // there, as the same loss ends any input.
    if (watched_carrier_lost(hs)) {
      xfer::xmodem_carrier_lost(t, out);
      return;
    }
    if (!draining && deadline_passed(hs) != 0) {
      xfer::xmodem_tick(t, now_ms(hs), out);
      return;
    }
    hs.machine->idle();
  }
}

xfer::TransferResult run(HostState& hs, xfer::XmodemTransfer& t, xfer::XmodemOutput& out) {
  // Every byte of a transfer is the caller's, even one that repeats what the
  // host showed (a file just typed, sent back): the watch for the host's own
  // echo forgets what was sent, before the transfer and after its blocks.
  port_echo_forget(*hs.port);
  // The blocks are bytes, not text: the caller's character set is off for
  // them both ways, and back on once the engine's last byte has gone,
  // however the transfer ended (the engine ends every one: its errors, the
  // lost carrier, the request to end).
  port_set_transparent(hs, *hs.port, true);
  for (;;) {
    carry_out(hs, out);
    if (t.done) {
      port_set_transparent(hs, *hs.port, false);
      port_echo_forget(*hs.port);
      return t.result;
    }
    // Measured by the host's one deadline, which the pump wakes for, from
    // when the step's bytes are on their way.
    if (t.deadline >= 0) deadline_set(hs, t.wait_ms);
    next_input(hs, t, out);
  }
}

}  // namespace

xfer::TransferResult transfer_receive(HostState& hs, xfer::TransferOutput& file) {
  xfer::XmodemTransfer t;
  xfer::XmodemOutput out;
  xfer::xmodem_receive(t, file, now_ms(hs), out);
  return run(hs, t, out);
}

xfer::TransferResult transfer_send(HostState& hs, std::int16_t block_size, xfer::TransferInput& file) {
  xfer::XmodemTransfer t;
  xfer::XmodemOutput out;
  xfer::xmodem_send(t, block_size, file, now_ms(hs), out);
  return run(hs, t, out);
}

std::size_t FileTransferInput::read(std::uint8_t* buf, std::size_t n) { return file_.read(buf, n); }

bool FileTransferInput::read_error() const { return file_.read_error(); }

std::size_t FileTransferOutput::write(const std::uint8_t* buf, std::size_t n) {
  // Each block goes to the system before it is acknowledged: a block the
  // file cannot take (a full disk, the file size limit) fails here, not some
  // blocks later or only at the close, after the sender was told all is well.
  // A failed write is the whole block lost.
  const bool ok = file_.write(std::string_view(reinterpret_cast<const char*>(buf), n)) && file_.flush();
  return ok ? n : 0;
}
