#pragma once
// A line that plays a fixed run of the caller's bytes, a few a read, with
// the carrier on while any are left, for the fuzz targets. In a local
// session the operator, who has no keys to press, leaves once the line has
// given everything: the host is told to end (end_signal).

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>

#include "machine/line.h"

class BytesLine : public Line {
 public:
  BytesLine(const std::uint8_t* data, std::size_t size, int* end_signal, std::size_t bytes_a_read)
      : data_(data), size_(size), end_signal_(end_signal), bytes_a_read_(bytes_a_read) {}
  std::uint64_t read_so_far() const { return pos_; }
  std::size_t read(std::uint8_t* buf, std::size_t max) override {
    std::size_t n = std::min({max, size_ - pos_, bytes_a_read_});
    std::copy_n(data_ + pos_, n, buf);
    pos_ += n;
    if (pos_ == size_ && end_signal_ != nullptr) *end_signal_ = SIGTERM;
    return n;
  }
  std::size_t write(const std::uint8_t*, std::size_t n) override { return n; }
  void set_modem_control(bool, bool) override {}
  bool carrier_detect() override { return pos_ < size_; }
  bool ring_indicator() override { return false; }
  void set_speed(std::int32_t) override {}
  void service(const std::vector<pollfd>&, std::int64_t) override {}

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  int* end_signal_;
  std::size_t bytes_a_read_;
  std::size_t pos_ = 0;
};
