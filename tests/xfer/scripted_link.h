#pragma once
// A line to one engine on a virtual clock, with a far end that plays a fixed
// script: each byte arrives at its own time, whatever the engine sends. Since
// XModem is lock-step, a script can still stand for a reactive peer. Nothing
// waits for real: a get_byte that finds no byte due within its time-out moves
// the clock on by the time-out.

#include <cstdint>
#include <deque>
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
  // Moves the script cursor: later bytes arrive at that virtual time. A byte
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
    for (std::uint8_t b : bytes) inputs_.push_back({cursor_, b, false});
    return *this;
  }
  ScriptedLink& send(std::uint8_t b) { return send(std::vector<std::uint8_t>{b}); }
  // A byte that comes with the receive error flag set.
  ScriptedLink& send_with_error(std::uint8_t b) {
    inputs_.push_back({cursor_, b, true});
    return *this;
  }
  // send_byte fails (the line is down) from the n-th byte on (0 = first).
  ScriptedLink& line_down_after(std::size_t n) {
    line_down_after_ = n;
    return *this;
  }

  xfer::SendByteFn send_fn() {
    return [this](std::uint8_t b) {
      if (sent.size() >= line_down_after_) return 1;
      sent.push_back(b);
      sent_at.push_back(now_);
      return 0;
    };
  }
  xfer::GetByteFn get_fn() {
    return [this](std::int32_t timeout_ms, std::int16_t* error) { return get(timeout_ms, error); };
  }
  xfer::ReportStatusFn report_fn() {
    return [this](std::int32_t blocks, std::int32_t bytes, const char* message) {
      reports.push_back({blocks, bytes, message != nullptr, message ? message : ""});
    };
  }
  // The engine's runs: every byte already due, up to the first that carries
  // an error; a block that goes as send_fn would send it byte by byte.
  xfer::TakeReadyFn take_fn() {
    return [this](std::uint8_t* out, std::size_t max) {
      std::size_t n = 0;
      while (n < max && !inputs_.empty() && inputs_.front().at <= now_ && !inputs_.front().error) {
        out[n++] = inputs_.front().byte;
        inputs_.pop_front();
      }
      return n;
    };
  }
  xfer::SendBlockFn send_block_fn() {
    return [this, send = send_fn()](const std::uint8_t* bytes, std::size_t n) {
      ++blocks_sent;
      for (std::size_t i = 0; i < n; ++i)
        if (send(bytes[i]) != 0) return 1;
      return 0;
    };
  }
  xfer::WaitSentFn wait_sent_fn() {
    return [this] { wait_sent_at.push_back({now_, sent.size()}); };
  }

  int get(std::int32_t timeout_ms, std::int16_t* error) {
    ++get_calls;
    const std::int64_t deadline = now_ + (timeout_ms > 0 ? timeout_ms : 0);
    if (!inputs_.empty() && inputs_.front().at < deadline) {
      const Input in = inputs_.front();
      inputs_.pop_front();
      if (in.at > now_) now_ = in.at;
      if (error) *error = in.error ? 1 : 0;
      return in.byte;
    }
    if (error) *error = 0;
    now_ = deadline;
    return -1;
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

  std::vector<std::uint8_t> sent;
  std::vector<std::int64_t> sent_at;
  std::vector<StatusReport> reports;
  struct WaitSent {
    std::int64_t at;
    std::size_t sent_before;
  };
  std::vector<WaitSent> wait_sent_at;
  std::uint64_t get_calls = 0;
  std::uint64_t blocks_sent = 0;  // through send_block_fn

 private:
  struct Input {
    std::int64_t at;
    std::uint8_t byte;
    bool error;
  };
  std::deque<Input> inputs_;
  std::int64_t cursor_ = 0;
  std::int64_t now_ = 0;
  std::size_t line_down_after_ = static_cast<std::size_t>(-1);
};

}  // namespace xfer_test
