#pragma once
// A first-in first-out run of bytes for the virtual modem's directions. The
// pending bytes stay contiguous, so a whole block leaves in one write().

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

class ByteQueue {
 public:
  ByteQueue() = default;
  ByteQueue(ByteQueue&& o) noexcept : buf_(std::move(o.buf_)), head_(o.head_) {
    o.buf_.clear();
    o.head_ = 0;
  }
  ByteQueue& operator=(ByteQueue&& o) noexcept {
    if (this != &o) {
      buf_ = std::move(o.buf_);
      head_ = o.head_;
      o.buf_.clear();
      o.head_ = 0;
    }
    return *this;
  }
  ByteQueue(const ByteQueue&) = delete;
  ByteQueue& operator=(const ByteQueue&) = delete;

  std::size_t size() const { return buf_.size() - head_; }
  bool empty() const { return head_ == buf_.size(); }
  const std::uint8_t* data() const { return buf_.data() + head_; }
  std::size_t capacity() const { return buf_.capacity(); }

  void append(const std::uint8_t* p, std::size_t n) {
    if (n == 0) return;
    compact();
    buf_.insert(buf_.end(), p, p + n);
  }
  void append(std::string_view s) { append(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

  // Copies up to max bytes out and takes them off the queue.
  std::size_t take(std::uint8_t* out, std::size_t max) {
    std::size_t n = size() < max ? size() : max;
    if (n) std::memcpy(out, data(), n);
    consume(n);
    return n;
  }
  void consume(std::size_t n) {
    head_ += n < size() ? n : size();
    if (head_ == buf_.size()) {
      buf_.clear();
      head_ = 0;
    }
  }
  // Empties the queue and gives back memory a burst may have taken.
  void clear() {
    buf_.clear();
    head_ = 0;
    if (buf_.capacity() > kKeep) {
      buf_.shrink_to_fit();
      buf_.reserve(kKeep);
    }
  }

 private:
  static constexpr std::size_t kKeep = 64 * 1024;
  // Moves the live bytes to the front once the consumed part dominates, so
  // the buffer never grows beyond about twice the most it held at once.
  void compact() {
    if (head_ > 0 && head_ >= size()) {
      buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }
  std::vector<std::uint8_t> buf_;
  std::size_t head_ = 0;
};
