/*
 * Simulates both directions of a serial line in virtual time, passing control between two threads
 * by turn. Sending books wire time and queues the byte in the peer's inbox without moving the
 * clock. Only a wait or the end of an engine moves the clock, to the next due moment. The mutex
 * guards the shared clock, inboxes and turn, and an end must be 0 or 1.
 */
#include "xfer/virtual_link.h"

#include <algorithm>
#include <thread>

namespace xfer_test {

VirtualLink::VirtualLink(std::int64_t byte_time_us, std::uint32_t seed)
    : byte_time_us_(byte_time_us), rng_(seed) {}

// The callbacks capture this, so the link must outlive them.
xfer::SendByteFn VirtualLink::send_fn(int end) {
  return [this, end](std::uint8_t b) { return put(end, b); };
}

xfer::GetByteFn VirtualLink::get_fn(int end) {
  return [this, end](std::int32_t timeout_ms, std::int16_t* error) {
    return get(end, timeout_ms, error);
  };
}

xfer::WaitSentFn VirtualLink::wait_sent_fn(int end) {
  return [this, end] { wait_sent(end); };
}

int VirtualLink::put(int end, std::uint8_t byte) {
  std::lock_guard lk(m_);
  End& me = ends_[end];
  const bool first_of_burst = now_us_ >= me.line_free_us;
  // Bytes queue behind each other: at time 0 with 87 us per byte, two sends arrive at 87 and 174.
  // A lost byte still uses its slot and its index.
  me.line_free_us = std::max(now_us_, me.line_free_us) + byte_time_us_;
  const std::uint64_t index = me.sent++;
  const LinkNoise& n = noise_[end];
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  bool lose = byte == n.swallow || n.drop_at.count(index) > 0;
  bool change = false;
  std::uint8_t changed_to = byte;
  if (!first_of_burst && !lose) {
    // One draw decides both fates: with chances 0.1 and 0.2, 0.05 loses the byte, 0.25 changes it
    // and 0.5 passes it.
    const double r = chance(rng_);
    if (r < n.drop_inside_burst) {
      lose = true;
    } else if (r < n.drop_inside_burst + n.corrupt_inside_burst) {
      change = true;
      // The mask is never 0, so the byte always differs.
      changed_to = static_cast<std::uint8_t>(byte ^ std::uniform_int_distribution<int>(1, 255)(rng_));
    }
  }
  if (lose) {
    ++lost_;
    // The sender gets the same result as for a delivered byte.
    return 0;
  }
  if (change) {
    ++changed_;
    byte = changed_to;
  }
  ends_[1 - end].inbox.push_back({me.line_free_us, byte});
  return 0;
}

int VirtualLink::get(int end, std::int32_t timeout_ms, std::int16_t* error) {
  std::unique_lock lk(m_);
  if (error) *error = 0;
  End& me = ends_[end];
  const std::int64_t deadline = now_us_ + std::max<std::int64_t>(0, timeout_ms) * 1000;
  for (;;) {
    // A byte due exactly at the deadline comes too late for this wait.
    if (!me.inbox.empty() && me.inbox.front().at_us <= now_us_ &&
        me.inbox.front().at_us < deadline) {
      const std::uint8_t b = me.inbox.front().byte;
      me.inbox.pop_front();
      return b;
    }
    if (now_us_ >= deadline) return -1;
    // Stored because wake_us reads it, also when the other end yields.
    me.deadline_us = deadline;
    yield(lk, end);
  }
}

void VirtualLink::wait_sent(int end) {
  std::unique_lock lk(m_);
  End& me = ends_[end];
  ++me.wait_sent_calls;
  const std::int64_t until = me.line_free_us;
  while (now_us_ < until) {
    me.deadline_us = until;
    yield(lk, end);
  }
}

std::int64_t VirtualLink::wake_us(int end) const {
  const End& e = ends_[end];
  std::int64_t w = e.deadline_us;
  if (!e.inbox.empty()) w = std::min(w, e.inbox.front().at_us);
  return w;
}

void VirtualLink::yield(std::unique_lock<std::mutex>& lk, int end) {
  const int other = 1 - end;
  int next = end;
  // On a tie the caller keeps the turn. A finished end must not get it, as nobody would hand it
  // back.
  if (!ends_[other].done && wake_us(other) < wake_us(end)) next = other;
  now_us_ = std::max(now_us_, wake_us(next));
  if (next == end) return;
  turn_ = next;
  cv_.notify_all();
  cv_.wait(lk, [&] { return turn_ == end; });
}

void VirtualLink::finish(int end) {
  std::lock_guard lk(m_);
  ends_[end].done = true;
  const int other = 1 - end;
  if (!ends_[other].done) {
    now_us_ = std::max(now_us_, wake_us(other));
    turn_ = other;
    cv_.notify_all();
  }
}

void VirtualLink::run(const std::function<void()>& end0, const std::function<void()>& end1) {
  auto body = [this](int end, const std::function<void()>& f) {
    {
      std::unique_lock lk(m_);
      cv_.wait(lk, [&] { return turn_ == end; });
    }
    f();
    finish(end);
  };
  turn_ = 0;
  std::thread t0(body, 0, std::cref(end0));
  std::thread t1(body, 1, std::cref(end1));
  t0.join();
  t1.join();
}

}  // namespace xfer_test
