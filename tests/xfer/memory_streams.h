/*
 * Gives the tests a file to send and a file to receive into, both held in vectors. The input stops
 * short at a chosen offset and then reports a read error; the output accepts bytes up to a
 * capacity and makes short writes beyond it. Left at their defaults, both limits are out of reach
 * and the streams behave like ordinary files.
 */
#pragma once
// Files in memory for the engine, with room to make reads and writes fail.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "xfer/xmodem.h"

namespace xfer_test {

class MemoryInput : public xfer::TransferInput {
 public:
  explicit MemoryInput(std::vector<std::uint8_t> bytes,
                       std::size_t fail_at = std::numeric_limits<std::size_t>::max())
      : bytes_(std::move(bytes)), fail_at_(fail_at) {}

  std::size_t read(std::uint8_t* buf, std::size_t n) override {
    const std::size_t end = std::min(bytes_.size(), fail_at_);
    const std::size_t k = std::min(n, end - std::min(end, pos_));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), k, buf);
    pos_ += k;
    // Only a read cut short sets the flag: with fail_at 200 and reads of 128, the first succeeds
    // and the second returns 72 and fails.
    if (k < n && pos_ >= fail_at_) failed_ = true;
    return k;
  }
  bool read_error() const override { return failed_; }
  std::size_t position() const { return pos_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t fail_at_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

class MemoryOutput : public xfer::TransferOutput {
 public:
  explicit MemoryOutput(std::size_t capacity = std::numeric_limits<std::size_t>::max())
      : capacity_(capacity) {}

  std::size_t write(const std::uint8_t* buf, std::size_t n) override {
    const std::size_t k = std::min(n, capacity_ - std::min(capacity_, bytes.size()));
    bytes.insert(bytes.end(), buf, buf + k);
    return k;
  }

  std::vector<std::uint8_t> bytes;

 private:
  std::size_t capacity_;
};

}  // namespace xfer_test
