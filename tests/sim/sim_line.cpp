/*
 * Carries bytes between the host's port and a far end on the virtual clock. Inbound bytes wait in
 * one queue with their due times until read() takes them; what the host writes is translated if
 * need be, recorded and handed straight to the far end. The activity count tells the machine's
 * wait whether a turn moved anything, so a new way of changing the line has to raise it too.
 */
#include "sim/sim_line.h"

#include <algorithm>
#include <stdexcept>

#include "sim/virtual_clock.h"

std::int64_t SimLine::now() const { return clock_.now(); }

void SimLine::send(std::string_view bytes, std::int64_t at_ms) {
  // If the last queued byte is due at 500, a send for 300 is queued at 500 as well. The queue
  // therefore stays sorted by time, which next_wakeup_ms() needs for its binary search.
  std::int64_t at = at_ms < 0 ? clock_.now() : at_ms;
  // Bytes keep their order: one sent later never overtakes one sent earlier.
  if (!inbound_.empty()) at = std::max(at, inbound_.back().at);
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
  // Counted on the raw bytes, before translation: taking only part of a character is still
  // activity, even if the host gets nothing from it.
  if (n) ++activity_;
  if (!charset_.translating) return n;
  // UTF-8 never grows into code page 437: what comes out fits.
  std::string host;
  charset_from_caller(charset_, buf, n, clock_.now(), host);
  host.copy(reinterpret_cast<char*>(buf), host.size());
  return host.size();
}

void SimLine::translate_charset(bool on) {
  utf8_ = on;
  std::string none;
  charset_set_translating(charset_, utf8_ && !transparent_, none);
}

void SimLine::set_transparent(bool on) {
  transparent_ = on;
  // Receives what the translator still holds of an unfinished character. It is pushed back in
  // reverse, so that it comes out in its first order, and stamped now, so that it is due at once.
  std::string held;
  charset_set_translating(charset_, utf8_ && !transparent_, held);
  // The start of a character that came before: the host reads it first.
  for (auto b = held.rbegin(); b != held.rend(); ++b)
    inbound_.push_front(Inbound{clock_.now(), static_cast<std::uint8_t>(*b)});
}

std::size_t SimLine::write(const std::uint8_t* buf, std::size_t n) {
  if (!accepting_ || n == 0) return 0;
  std::string bytes;
  charset_to_caller(charset_, buf, n, bytes);
  sent_ += bytes;
  writes_.push_back(Write{clock_.now(), bytes});
  ++activity_;
  // Called last, so that a far end which answers from inside this call finds the write already
  // recorded. The result counts the host's own bytes, however long their translation is.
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
  // The bytes are in the order of their times (send keeps it): the first
  // one still to come, without walking a megabyte that is already due.
  std::int64_t next = -1;
  // Bytes already due are no reason to wake: with bytes at 50, 100 and 130 and the clock at 100,
  // the answer is 130, unless the far end needs a turn sooner.
  const auto later = std::upper_bound(inbound_.begin(), inbound_.end(), clock_.now(),
                                      [](std::int64_t now, const Inbound& b) { return now < b.at; });
  if (later != inbound_.end()) next = later->at;
  if (far_) {
    std::int64_t f = far_->next_wakeup_ms();
    if (f >= 0 && (next < 0 || f < next)) next = f;
  }
  return next;
}

void SimLine::keep_record(const std::string& path, std::string door, std::string peer) {
  record_ = std::make_unique<CallRecord>();
  std::string err;
  if (!record_->open(path, &err)) throw std::runtime_error(err);
  record_door_ = std::move(door);
  record_peer_ = std::move(peer);
}

void SimLine::record_connected(std::string_view what) {
  if (!record_) return;
  record_->note(clock_.local_time(), record_door_, record_peer_, what);
  record_->call_begins(clock_.local_time(), record_door_, record_peer_, clock_.now());
}

void SimLine::record_dropped(std::string_view by) {
  if (record_) record_->call_dropped(clock_.local_time(), by, clock_.now());
}

void SimLine::record_host_hung_up() {
  if (record_) record_->host_hung_up(clock_.local_time());
}

void SimLine::record(std::string_view event) {
  if (record_) record_->call_event(clock_.local_time(), event);
}

void SimLine::record_end(std::string_view reason) {
  if (record_) record_->call_reason(clock_.local_time(), reason);
}
