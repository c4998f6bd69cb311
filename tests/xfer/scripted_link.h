#pragma once
// A line to one engine on a virtual clock, with a far end that plays a fixed
// script: each byte arrives at its own time, whatever the engine sends. Since
// XModem is lock-step, a script can still stand for a reactive peer. The
// link drives the engine as the host's driver does, by bytes and time alone:
// it hands over the bytes that are due before the engine's deadline, or else
// moves the clock to the deadline; nothing waits for real.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "xfer/xmodem.h"

namespace xfer_test {

struct StatusReport {
  std::int32_t blocks = 0;
  std::int32_t bytes = 0;
  bool has_message = false;
  std::string message;
};

class ScriptedLink {
 public:
  // Moves the script cursor: later events happen at that virtual time. A byte
  // due exactly when a wait runs out comes too late for that wait.
  ScriptedLink& at(std::int64_t ms) {
    cursor_ = ms;
    return *this;
  }
  ScriptedLink& after(std::int64_t ms) {
    cursor_ += ms;
    return *this;
  }
  ScriptedLink& send(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) inputs_.push_back({cursor_, Input::kByte, b});
    return *this;
  }
  ScriptedLink& send(std::uint8_t b) { return send(std::vector<std::uint8_t>{b}); }
  // A byte that comes with the receive error flag set.
  ScriptedLink& send_with_error(std::uint8_t b) {
    inputs_.push_back({cursor_, Input::kErrorByte, b});
    return *this;
  }
  // The host is told to end at the cursor's time.
  ScriptedLink& told_to_end() {
    inputs_.push_back({cursor_, Input::kToldToEnd, 0});
    return *this;
  }
  // The line takes nothing from the n-th byte on (0 = first): the engine
  // hears that the carrier is gone once it has given out what did not go.
  ScriptedLink& line_down_after(std::size_t n) {
    line_down_after_ = n;
    return *this;
  }
  // Hands the engine one byte at a time instead of as many as it takes.
  ScriptedLink& bytewise() {
    bytewise_ = true;
    return *this;
  }

  // Runs a whole transfer from virtual time 0.
  xfer::TransferResult receive(xfer::TransferOutput& file) {
    xfer::XmodemOutput out;
    xfer::xmodem_receive(transfer, file, now_, out);
    return run(out);
  }
  xfer::TransferResult send_file(std::int16_t block_size, xfer::TransferInput& file) {
    xfer::XmodemOutput out;
    xfer::xmodem_send(transfer, block_size, file, now_, out);
    return run(out);
  }

  std::int64_t now_ms() const { return now_; }
  std::size_t inputs_left() const { return inputs_.size(); }

  // Texts of the reports that carried one, in order.
  std::vector<std::string> messages() const {
    std::vector<std::string> m;
    for (const auto& r : reports)
      if (r.has_message && !r.message.empty()) m.push_back(r.message);
    return m;
  }

  xfer::XmodemTransfer transfer;
  std::vector<std::uint8_t> sent;
  std::vector<std::int64_t> sent_at;
  std::vector<StatusReport> reports;
  struct WaitSent {
    std::int64_t at;
    std::size_t sent_before;
  };
  std::vector<WaitSent> wait_sent_at;  // the sender's drains
  std::vector<std::size_t> runs;       // the size of each output the engine gave
  std::uint64_t inputs = 0;            // calls that handed bytes over
  // Called after each output is carried out (the fuzz targets count them).
  std::function<void()> on_step;

 private:
  struct Input {
    std::int64_t at;
    enum Kind { kByte, kErrorByte, kToldToEnd } kind;
    std::uint8_t byte;
  };

  void carry_out(xfer::XmodemOutput& out) {
    for (const auto& r : out.reports)
      reports.push_back({r.blocks, r.bytes, r.message != nullptr, r.message ? r.message : ""});
    if (!out.to_line.empty()) runs.push_back(out.to_line.size());
    bool down = false;
    for (std::uint8_t b : out.to_line) {
      if (sent.size() >= line_down_after_) {
        down = true;
        break;
      }
      sent.push_back(b);
      sent_at.push_back(now_);
    }
    out.clear();
    if (on_step) on_step();
    if (down) {
      xfer::xmodem_carrier_lost(transfer, out);
      carry_out(out);
    }
  }

  xfer::TransferResult run(xfer::XmodemOutput& out) {
    carry_out(out);
    while (!transfer.done) {
      if (transfer.phase == xfer::XmodemPhase::kDrain) {
        wait_sent_at.push_back({now_, sent.size()});
        xfer::xmodem_sent(transfer, now_, out);
      } else if (!inputs_.empty() && (transfer.deadline < 0 || inputs_.front().at < transfer.deadline)) {
        if (inputs_.front().at > now_) now_ = inputs_.front().at;
        take(out);
      } else if (transfer.deadline < 0) {
        break;  // nothing awaited and nothing to come: a fault the test shows
      } else {
        now_ = transfer.deadline;
        xfer::xmodem_tick(transfer, now_, out);
      }
      carry_out(out);
    }
    return transfer.result;
  }

  // What is due now: the request to end, a byte with an error, or clean
  // bytes, as many as the engine takes.
  void take(xfer::XmodemOutput& out) {
    const Input first = inputs_.front();
    if (first.kind == Input::kToldToEnd) {
      inputs_.pop_front();
      xfer::xmodem_told_to_end(transfer, out);
      return;
    }
    ++inputs;
    if (first.kind == Input::kErrorByte) {
      inputs_.pop_front();
      xfer::xmodem_error_byte(transfer, first.byte, now_, out);
      return;
    }
    const std::size_t most = bytewise_ ? 1 : xfer::xmodem_wanted(transfer);
    std::vector<std::uint8_t> run;
    for (auto it = inputs_.begin();
         it != inputs_.end() && run.size() < most && it->at <= now_ && it->kind == Input::kByte; ++it)
      run.push_back(it->byte);
    const std::size_t taken = xfer::xmodem_bytes(transfer, run.data(), run.size(), now_, out);
    inputs_.erase(inputs_.begin(), inputs_.begin() + static_cast<std::ptrdiff_t>(taken));
  }

  std::deque<Input> inputs_;
  std::int64_t cursor_ = 0;
  std::int64_t now_ = 0;
  std::size_t line_down_after_ = static_cast<std::size_t>(-1);
  bool bytewise_ = false;
};

}  // namespace xfer_test
