#include "real/tty/stream_console.h"

#include "machine/clock.h"

void StreamConsole::put_text(std::string_view text) {
  if (text.empty()) return;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // Plain lines for a journal: carriage returns, bells, backspaces and other
    // terminal controls have no place there.
    const unsigned char u = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    if (i < text.size() && (u >= 0x20 || u == '\n' || u == '\t')) continue;
    if (i > from) std::fwrite(text.data() + from, 1, i - from, out_);
    from = i + 1;
  }
  if (clock_ == nullptr) {
    std::fflush(out_);
  } else if (unflushed_since_ < 0) {
    unflushed_since_ = clock_->monotonic_ms();
  }
}

void StreamConsole::service(const std::vector<pollfd>& /*fds*/, std::int64_t now_ms) {
  if (unflushed_since_ >= 0 && now_ms - unflushed_since_ >= kFlushMs) {
    std::fflush(out_);
    unflushed_since_ = -1;
  }
}

std::int64_t StreamConsole::next_wakeup_ms() {
  return unflushed_since_ >= 0 ? unflushed_since_ + kFlushMs : -1;
}
