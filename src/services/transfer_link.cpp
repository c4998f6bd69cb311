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

// The window's counts change with every block; drawn that often they cost
// more than the block. They are drawn at most this often by the host's
// clock, and the last ones always: a report with a message and the end of
// the transfer draw the counts held back first.
constexpr std::int64_t kCountsEveryMs = 100;

struct WindowCounts {
  xfer::TransferReport held;  // the latest counts not yet drawn
  bool holding = false;
  std::int64_t drawn_at = -kCountsEveryMs;

  void draw(HostState& hs, const xfer::TransferReport& r, std::int64_t now) {
    transfer_status(hs, r.blocks, r.bytes, r.message);
    drawn_at = now;
  }
  void draw_held(HostState& hs, std::int64_t now) {
    if (holding) draw(hs, held, now);
    holding = false;
  }
};

// The reports into the window, then the bytes onto the line, the pump
// turning while the line takes no more. The time: `now`, or read again when
// the line made the host wait.
std::int64_t carry_out(HostState& hs, xfer::XmodemOutput& out, WindowCounts& counts, std::int64_t now, bool last) {
  for (const xfer::TransferReport& r : out.reports) {
    if (r.message == nullptr && r.blocks >= 0 && r.bytes >= 0) {
      counts.held = r;
      counts.holding = true;
    } else {
      counts.draw_held(hs, now);
      counts.draw(hs, r, now);
    }
  }
  if (last || now - counts.drawn_at >= kCountsEveryMs) counts.draw_held(hs, now);
  if (const std::size_t n = out.to_line.size(); n > 0) {
    const std::size_t sent = port_put_bytes(hs, out.to_line.data(), n, *hs.port);
    if (sent < n) {
      port_put_bytes_wait(hs, out.to_line.data() + sent, n - sent);
      now = now_ms(hs);
    }
  }
  out.clear();
  return now;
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
// The time it handed over.
std::int64_t next_input(HostState& hs, xfer::XmodemTransfer& t, xfer::XmodemOutput& out) {
  SerialPort& port = *hs.port;
  std::array<std::uint8_t, 2 + 1024 + 2> buf;  // a 1K block's body
  const bool draining = t.phase == xfer::XmodemPhase::kDrain;
  // The deadline was set a moment ago, a second or more ahead: it can pass
  // only once the pump has turned.
  bool waited = false;
  for (;;) {
    if (draining) {
      if (port_tx_count(port) == 0) {
        const std::int64_t now = now_ms(hs);
        xfer::xmodem_sent(t, now, out);
        return now;
      }
    } else if (const std::size_t n = take_arrived(port, t, buf.data(), buf.size()); n > 0) {
      const std::int64_t now = now_ms(hs);
      xfer::xmodem_bytes(t, buf.data(), n, now, out);
      return now;
    }
    // Told to end (SIGTERM and the like), the host cancels the transfer as
    // the protocol does rather than run it to its end. The line empties
    // between blocks, so this comes round at least once a block.
    if (hs.machine->termination() != 0) {
      xfer::xmodem_told_to_end(t, out);
      return now_ms(hs);
    }
    // With the carrier watched, a caller who hangs up ends the transfer
    // there, as the same loss ends any input.
    if (watched_carrier_lost(hs)) {
      xfer::xmodem_carrier_lost(t, out);
      return now_ms(hs);
    }
    if (waited && !draining && deadline_passed(hs) != 0) {
      const std::int64_t now = now_ms(hs);
      xfer::xmodem_tick(t, now, out);
      return now;
    }
    hs.machine->idle();
    waited = true;
  }
}

xfer::TransferResult run(HostState& hs, xfer::XmodemTransfer& t, xfer::XmodemOutput& out, std::int64_t now) {
  // Every byte of a transfer is the caller's, even one that repeats what the
  // host showed (a file just typed, sent back): the watch for the host's own
  // echo forgets what was sent, before the transfer and after its blocks,
  // and keeps none of the blocks meanwhile.
  port_echo_forget(*hs.port);
  port_echo_pause(*hs.port);
  // The blocks are bytes, not text: the caller's character set is off for
  // them both ways, and back on once the engine's last byte has gone,
  // however the transfer ended (the engine ends every one: its errors, the
  // lost carrier, the request to end).
  port_set_transparent(hs, *hs.port, true);
  WindowCounts counts;
  for (;;) {
    now = carry_out(hs, out, counts, now, t.done);
    if (t.done) {
      port_set_transparent(hs, *hs.port, false);
      port_echo_forget(*hs.port);
      return t.result;
    }
    // Measured by the host's one deadline, which the pump wakes for, from
    // when the step's bytes are on their way.
    if (t.deadline >= 0) deadline_set_from(hs, now, t.wait_ms);
    now = next_input(hs, t, out);
  }
}

}  // namespace

xfer::TransferResult transfer_receive(HostState& hs, xfer::TransferOutput& file) {
  xfer::XmodemTransfer t;
  xfer::XmodemOutput out;
  const std::int64_t now = now_ms(hs);
  xfer::xmodem_receive(t, file, now, out);
  const xfer::TransferResult r = run(hs, t, out, now);
  // However the transfer ended, what was received stays in the file.
  file.finish();
  return r;
}

xfer::TransferResult transfer_send(HostState& hs, std::int16_t block_size, xfer::TransferInput& file) {
  xfer::XmodemTransfer t;
  xfer::XmodemOutput out;
  const std::int64_t now = now_ms(hs);
  xfer::xmodem_send(t, block_size, file, now, out);
  return run(hs, t, out, now);
}

namespace {
// Space set aside a step ahead, blocks handed to the system and read from
// the file a run at a time.
constexpr std::int64_t kReserveStep = 1 << 20;
constexpr std::size_t kWriteRun = 64 * 1024;
constexpr std::size_t kReadRun = 64 * 1024;
}  // namespace

std::size_t FileTransferInput::read(std::uint8_t* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    if (used_ == ahead_.size()) {
      if (ended_) break;
      ahead_.resize(kReadRun);
      const std::size_t read = file_.read(ahead_.data(), kReadRun);
      ahead_.resize(read);
      used_ = 0;
      ended_ = read < kReadRun;
      if (read == 0) break;
    }
    const std::size_t k = std::min(n - got, ahead_.size() - used_);
    std::copy_n(ahead_.data() + used_, k, buf + got);
    used_ += k;
    got += k;
  }
  handed_out_ += static_cast<std::int64_t>(got);
  return got;
}

bool FileTransferInput::read_error() const { return used_ == ahead_.size() && file_.read_error(); }

FileTransferOutput::FileTransferOutput(dos::File& file) : file_(file), end_(file.position()), reserved_(end_) {
  held_.reserve(kWriteRun + 1024);
}

std::size_t FileTransferOutput::write(const std::uint8_t* buf, std::size_t n) {
  const auto size = static_cast<std::int64_t>(n);
  if (!each_block_ && end_ + size > reserved_) {
    const std::int64_t to = end_ + std::max(size, kReserveStep);
    if (file_.reserve(reserved_, to)) {
      reserved_ = to;
    } else {
      // What is held lies in the space set aside: it goes now, and from here
      // on each block on its own, as the file takes it or not.
      each_block_ = true;
      if (!write_held()) return 0;
    }
  }
  const std::string_view bytes(reinterpret_cast<const char*>(buf), n);
  if (each_block_) {
    // A failed write is the whole block lost.
    const bool ok = file_.write(bytes) && file_.flush();
    if (ok) end_ += size;
    return ok ? n : 0;
  }
  held_.append(bytes);
  end_ += size;
  if (held_.size() >= kWriteRun && !write_held()) return 0;
  return n;
}

bool FileTransferOutput::write_held() {
  if (held_.empty()) return true;
  const bool ok = file_.write(held_) && file_.flush();
  held_.clear();
  return ok;
}

bool FileTransferOutput::finish() {
  const bool ok = write_held();
  if (reserved_ > end_) file_.release_reserved();
  reserved_ = end_;
  return ok;
}
