/*
 * Holds the far end's bytes in a queue until the host reads them, and records the host's writes
 * before passing them to the attached far end. Due times never fall along the queue, so a read can
 * stop at the first byte not yet due, and the wake-up search at the first future one.
 */
#include "sim/sim_line.h"

#include <algorithm>

#include "sim/virtual_clock.h"

std::int64_t SimLine::now() const { return clock_.now(); }

void SimLine::send(std::string_view bytes, std::int64_t at_ms) {
  std::int64_t at = at_ms < 0 ? clock_.now() : at_ms;
  // Bytes keep their order: one sent later never overtakes one sent earlier.
  if (!inbound_.empty()) at = std::max(at, inbound_.back().at);
  // The bytes of one send share a due time: with a byte already queued for 500, a send for 300 is
  // due at 500 too.
  for (char c : bytes) inbound_.push_back(Inbound{at, static_cast<std::uint8_t>(c)});
}

void SimLine::set_carrier(bool on) {
  if (carrier_ != on) ++activity_;
  carrier_ = on;
}

void SimLine::set_ring(bool on) {
  if (ring_ != on) ++activity_;
  ring_ = on;
}

std::size_t SimLine::read(std::uint8_t* buf, std::size_t max) {
  std::size_t n = 0;
  while (n < max && !inbound_.empty() && inbound_.front().at <= clock_.now()) {
    buf[n++] = inbound_.front().byte;
    inbound_.pop_front();
  }
  if (n) ++activity_;
  return n;
}

std::size_t SimLine::write(const std::uint8_t* buf, std::size_t n) {
  if (!accepting_ || n == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(buf), n);
  sent_ += bytes;
  writes_.push_back(Write{clock_.now(), bytes});
  ++activity_;
  // The bytes are on record before the far end hears of them, so a far end that looks at sent()
  // during this call finds them there.
  if (far_) far_->on_host_bytes(bytes, clock_.now());
  return n;
}

void SimLine::set_modem_control(bool dtr, bool rts) {
  bool changed = dtr != dtr_ || rts != rts_;
  dtr_ = dtr;
  rts_ = rts;
  if (changed && far_) far_->on_modem_control(dtr, rts, clock_.now());
}

void SimLine::service(const std::vector<pollfd>& /*fds*/, std::int64_t now_ms) {
  if (far_) far_->on_turn(now_ms);
}

std::int64_t SimLine::next_wakeup_ms() {
  std::int64_t next = -1;
  for (const Inbound& b : inbound_) {
    // Bytes already due are passed over: they await a read, not a later time.
    if (b.at > clock_.now()) {
      next = b.at;
      break;
    }
  }
  if (far_) {
    std::int64_t f = far_->next_wakeup_ms();
    if (f >= 0 && (next < 0 || f < next)) next = f;
  }
  return next;
}
