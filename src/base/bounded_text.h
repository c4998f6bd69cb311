#pragma once
// Fixed-capacity, always-terminated text for the host's records. The record
// sizes are behaviour (cutting, limits and messages depend on them), so every
// write says what happens to text that does not fit: a checked write changes
// nothing and says so, a cutting write keeps what fits.

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t Capacity>
class BoundedText {
 public:
  static constexpr std::size_t capacity = Capacity;  // characters, terminator not counted

  BoundedText() { clear(); }
  // Text too long for the buffer leaves it empty.
  explicit BoundedText(std::string_view s) {
    clear();
    (void)assign(s);
  }

  // The checked writes: false, and the text unchanged, when it would not
  // fit; every caller says what a refusal means to it. Where cutting is
  // meant, the cutting writes below say so.
  // Replaces the text.
  [[nodiscard]] bool assign(std::string_view s) {
    if (s.size() > Capacity) return false;
    // An empty view may carry a null pointer, which memcpy must not see.
    if (!s.empty()) std::memcpy(buf_.data(), s.data(), s.size());
    buf_[s.size()] = '\0';
    len_ = s.size();
    return true;
  }
  // Appends.
  [[nodiscard]] bool append(std::string_view s) {
    if (s.size() > Capacity - len_) return false;
    if (!s.empty()) std::memcpy(buf_.data() + len_, s.data(), s.size());
    len_ += s.size();
    buf_[len_] = '\0';
    return true;
  }
  [[nodiscard]] bool push_back(char c) { return append(std::string_view(&c, 1)); }

  // The cutting writes: as much of the text as fits, the rest dropped.
  void assign_cut(std::string_view s) { (void)assign(s.substr(0, Capacity)); }
  void append_cut(std::string_view s) { (void)append(s.substr(0, Capacity - len_)); }

  // Keeps at most n characters.
  void truncate(std::size_t n) {
    if (n < len_) {
      len_ = n;
      buf_[len_] = '\0';
    }
  }
  // Zero bytes over the full buffer, as the host clears its buffers.
  void clear() {
    buf_.fill('\0');
    len_ = 0;
  }

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  bool full() const { return len_ == Capacity; }
  const char* c_str() const { return buf_.data(); }
  std::string_view view() const { return {buf_.data(), len_}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }
  // Reading past the end gives the terminator, so a scan that looks one past
  // the text (a command's second character, a word's end) stops there.
  char operator[](std::size_t i) const { return i < len_ ? buf_[i] : '\0'; }

  friend bool operator==(const BoundedText& a, std::string_view b) { return a.view() == b; }

 private:
  std::array<char, Capacity + 1> buf_;
  std::size_t len_ = 0;
};
