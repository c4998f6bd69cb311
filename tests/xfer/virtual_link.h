#pragma once
// A serial link between two engines on one virtual clock. Each end runs its
// engine on a thread of its own, but only one runs at a time: an end that
// waits for a byte hands over to whichever end is due first, and the clock
// jumps to that moment. Runs are deterministic and never wait for real.
//
// Bytes take byte_time_us each on the wire. Noise can be laid on either
// direction: random losses and changes of bytes inside a burst (never the
// first byte after the line was idle, so headers and EOT survive), chosen
// bytes lost by their index, and one byte value that never arrives.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <set>

#include "xfer/xmodem.h"

namespace xfer_test {

struct LinkNoise {
  double drop_inside_burst = 0;     // chance per byte
  double corrupt_inside_burst = 0;  // chance per byte
  std::set<std::uint64_t> drop_at;  // indices of bytes sent by this end
  int swallow = -1;                 // a byte value that never arrives
};

class VirtualLink {
 public:
  explicit VirtualLink(std::int64_t byte_time_us = 87, std::uint32_t seed = 1);

  // Noise on what the given end sends.
  void set_noise(int end, LinkNoise noise) { noise_[end] = std::move(noise); }

  xfer::SendByteFn send_fn(int end);
  xfer::GetByteFn get_fn(int end);
  xfer::WaitSentFn wait_sent_fn(int end);

  // Runs both ends to completion.
  void run(const std::function<void()>& end0, const std::function<void()>& end1);

  std::int64_t now_ms() const { return now_us_ / 1000; }
  std::uint64_t lost() const { return lost_; }
  std::uint64_t changed() const { return changed_; }
  int wait_sent_calls(int end) const { return ends_[end].wait_sent_calls; }

 private:
  struct Arrival {
    std::int64_t at_us;
    std::uint8_t byte;
  };
  struct End {
    std::deque<Arrival> inbox;
    std::int64_t line_free_us = 0;
    std::int64_t deadline_us = 0;
    std::uint64_t sent = 0;
    int wait_sent_calls = 0;
    bool done = false;
  };

  int put(int end, std::uint8_t byte);
  int get(int end, std::int32_t timeout_ms, std::int16_t* error);
  void wait_sent(int end);
  std::int64_t wake_us(int end) const;
  // The calling end waits; returns when it is its turn again.
  void yield(std::unique_lock<std::mutex>& lk, int end);
  void finish(int end);

  std::int64_t byte_time_us_;
  std::mt19937 rng_;
  LinkNoise noise_[2];
  std::mutex m_;
  std::condition_variable cv_;
  int turn_ = 0;
  std::int64_t now_us_ = 0;
  End ends_[2];
  std::uint64_t lost_ = 0;
  std::uint64_t changed_ = 0;
};

}  // namespace xfer_test
