/*
 * Simulates a two-way serial line event by event. The loop in run asks both ends for their next
 * due time, moves the clock there and steps the earlier one, whose output then becomes timed
 * arrivals in the other end's inbox. Transfers must be started before run, which first sends the
 * output they already hold.
 */
#include "xfer/virtual_link.h"

#include <algorithm>
#include <vector>

namespace xfer_test {

VirtualLink::VirtualLink(std::int64_t byte_time_us, std::uint32_t seed)
    : byte_time_us_(byte_time_us), rng_(seed) {}

void VirtualLink::put(int end, std::uint8_t byte) {
  Wire& me = wires_[end];
  const bool first_of_burst = now_us_ >= me.line_free_us;
  // Bytes queue behind each other: at time 1000 with 87 per byte, three bytes arrive at 1087, 1174
  // and 1261. Lost bytes take up line time and an index too.
  me.line_free_us = std::max(now_us_, me.line_free_us) + byte_time_us_;
  const std::uint64_t index = me.sent++;
  const LinkNoise& n = noise_[end];
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  // These losses hit even the first byte of a burst; only the random noise below spares it.
  bool lose = byte == n.swallow || n.drop_at.count(index) > 0;
  bool change = false;
  std::uint8_t changed_to = byte;
  if (!first_of_burst && !lose) {
    const double r = chance(rng_);
    if (r < n.drop_inside_burst) {
      lose = true;
    } else if (r < n.drop_inside_burst + n.corrupt_inside_burst) {
      change = true;
      // XOR with a nonzero value guarantees that the byte really differs.
      changed_to = static_cast<std::uint8_t>(byte ^ std::uniform_int_distribution<int>(1, 255)(rng_));
    }
  }
  if (lose) {
    ++lost_;
    return;
  }
  if (change) {
    ++changed_;
    byte = changed_to;
  }
  // Arrival times never decrease, so the inbox stays sorted and its front is the earliest.
  wires_[1 - end].inbox.push_back({me.line_free_us, byte});
}

void VirtualLink::carry_out(int end, LinkEnd& e) {
  for (const auto& r : e.out.reports)
    if (r.message != nullptr && *r.message != '\0') e.reports.push_back(r.message);
  for (std::uint8_t b : e.out.to_line) put(end, b);
  e.out.clear();
}

std::int64_t VirtualLink::wake_us(int end, const LinkEnd& e) const {
  const xfer::XmodemTransfer& t = e.transfer;
  if (t.done) return -1;
  const Wire& w = wires_[end];
  // Draining ends when the last queued byte has left the line, lost or not.
  if (t.phase == xfer::XmodemPhase::kDrain) return w.line_free_us;
  std::int64_t wake = t.deadline >= 0 ? t.deadline * 1000 : -1;
  if (!w.inbox.empty() && (wake < 0 || w.inbox.front().at_us < wake)) wake = w.inbox.front().at_us;
  return wake;
}

void VirtualLink::step(int end, LinkEnd& e) {
  xfer::XmodemTransfer& t = e.transfer;
  Wire& w = wires_[end];
  const std::int64_t now_ms = now_us_ / 1000;
  if (t.phase == xfer::XmodemPhase::kDrain) {
    ++w.wait_sent_calls;
    xfer::xmodem_sent(t, now_ms, e.out);
  } else if (!w.inbox.empty() && w.inbox.front().at_us <= now_us_ &&
             (t.deadline < 0 || w.inbox.front().at_us < t.deadline * 1000)) {
    // A byte due exactly at the deadline comes too late for this wait.
    std::vector<std::uint8_t> run;
    const std::size_t most = xfer::xmodem_wanted(t);
    for (auto it = w.inbox.begin(); it != w.inbox.end() && it->at_us <= now_us_ && run.size() < most; ++it)
      run.push_back(it->byte);
    const std::size_t taken = xfer::xmodem_bytes(t, run.data(), run.size(), now_ms, e.out);
    // Bytes the engine did not take stay queued for a later step.
    w.inbox.erase(w.inbox.begin(), w.inbox.begin() + static_cast<std::ptrdiff_t>(taken));
  } else {
    xfer::xmodem_tick(t, now_ms, e.out);
  }
  carry_out(end, e);
}

void VirtualLink::run(LinkEnd& end0, LinkEnd& end1) {
  LinkEnd* ends[2] = {&end0, &end1};
  carry_out(0, end0);
  carry_out(1, end1);
  for (;;) {
    int next = -1;
    std::int64_t when = -1;
    for (int i = 0; i < 2; ++i) {
      const std::int64_t w = wake_us(i, *ends[i]);
      // On a tie end 0 goes first, which keeps runs repeatable.
      if (w >= 0 && (next < 0 || w < when)) {
        next = i;
        when = w;
      }
    }
    if (next < 0) return;  // both done (or stuck, which the results show)
    // A due time may already have passed, as with leftover bytes; the clock must not run
    // backwards.
    now_us_ = std::max(now_us_, when);
    step(next, *ends[next]);
  }
}

}  // namespace xfer_test
