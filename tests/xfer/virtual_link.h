#pragma once
// A serial link between two engines on one virtual clock. The link drives
// both as a host's driver would: whichever end has something due first (a
// byte that arrived, its deadline, the drain it waits for) gets it, and the
// clock jumps to that moment. Runs are deterministic and never wait for real.
//
// Bytes take byte_time_us each on the wire. Noise can be laid on either
// direction: random losses and changes of bytes inside a burst (never the
// first byte after the line was idle, so headers and EOT survive), chosen
// bytes lost by their index, and one byte value that never arrives.

#include <cstdint>
#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "xfer/xmodem.h"

namespace xfer_test {

struct LinkNoise {
  double drop_inside_burst = 0;     // chance per byte
  double corrupt_inside_burst = 0;  // chance per byte
  std::set<std::uint64_t> drop_at;  // indices of bytes sent by this end
  int swallow = -1;                 // a byte value that never arrives
};

// One end: its transfer, started at time 0 with xmodem_send or
// xmodem_receive into `out`, and the messages it reported.
struct LinkEnd {
  xfer::XmodemTransfer transfer;
  xfer::XmodemOutput out;
  std::vector<std::string> reports;
};

class VirtualLink {
 public:
  explicit VirtualLink(std::int64_t byte_time_us = 87, std::uint32_t seed = 1);

  // Noise on what the given end sends.
  void set_noise(int end, LinkNoise noise) { noise_[end] = std::move(noise); }

  // Runs both ends to completion.
  void run(LinkEnd& end0, LinkEnd& end1);

  std::int64_t now_ms() const { return now_us_ / 1000; }
  std::uint64_t lost() const { return lost_; }
  std::uint64_t changed() const { return changed_; }
  int wait_sent_calls(int end) const { return wires_[end].wait_sent_calls; }

 private:
  struct Arrival {
    std::int64_t at_us;
    std::uint8_t byte;
  };
  // What one end sends and receives.
  struct Wire {
    std::deque<Arrival> inbox;
    std::int64_t line_free_us = 0;
    std::uint64_t sent = 0;
    int wait_sent_calls = 0;
  };

  void put(int end, std::uint8_t byte);
  void carry_out(int end, LinkEnd& e);
  // When the end next has something to do; -1 never.
  std::int64_t wake_us(int end, const LinkEnd& e) const;
  void step(int end, LinkEnd& e);

  std::int64_t byte_time_us_;
  std::mt19937 rng_;
  LinkNoise noise_[2];
  std::int64_t now_us_ = 0;
  Wire wires_[2];
  std::uint64_t lost_ = 0;
  std::uint64_t changed_ = 0;
};

}  // namespace xfer_test
