// The inputs of a transfer, for either direction: each hands the bytes or
// the time to the direction's own handling and then starts the next wait.

#include <limits>

#include "xfer/session.h"

namespace xfer {

namespace {

bool takes_bytes(const XmodemTransfer& t) { return t.phase != XmodemPhase::kDone && t.phase != XmodemPhase::kDrain; }

// Every input that leaves the transfer waiting starts its wait afresh.
void restart_wait(XmodemTransfer& t, std::int64_t now) {
  t.deadline = takes_bytes(t) ? now + t.wait_ms : -1;
}

void one_byte(XmodemTransfer& t, std::uint8_t byte, bool error, XmodemOutput& out) {
  if (t.receiving) {
    receiver_byte(t, byte, error, out);
  } else {
    sender_byte(t, byte, error, out);
  }
}

// A block's data and its trailer.
std::size_t body_rest(const XmodemTransfer& t) {
  return static_cast<std::size_t>(t.s.block_size) + ((t.s.flags & kCrcMode) != 0 ? 2 : 1);
}

}  // namespace

void xmodem_receive(XmodemTransfer& t, TransferOutput& file, std::int64_t now, XmodemOutput& out) {
  transfer_begin(t, true, out);
  t.out_file = &file;
  t.s.flags |= kCrcMode;
  t.step = &kCrcStartStep;
  restart_wait(t, now);
}

void xmodem_send(XmodemTransfer& t, std::int16_t block_size, TransferInput& file, std::int64_t now,
                 XmodemOutput& out) {
  transfer_begin(t, false, out);
  t.in_file = &file;
  t.requested_size = block_size;
  restart_wait(t, now);
}

std::size_t xmodem_wanted(const XmodemTransfer& t) {
  switch (t.phase) {
    case XmodemPhase::kDone:
    case XmodemPhase::kDrain:
      return 0;
    case XmodemPhase::kPurge:
      return std::numeric_limits<std::size_t>::max();
    // The rest of a block's body: nothing in it can end the transfer before
    // its last byte, and a bad block's rest goes to the purge.
    case XmodemPhase::kNumber:
      return 2 + body_rest(t);
    case XmodemPhase::kComplement:
      return 1 + body_rest(t);
    case XmodemPhase::kData:
      return body_rest(t) - t.received;
    case XmodemPhase::kCrcHigh:
      return 2;
    default:
      return 1;
  }
}

std::size_t xmodem_bytes(XmodemTransfer& t, const std::uint8_t* bytes, std::size_t n, std::int64_t now,
                         XmodemOutput& out) {
  std::size_t i = 0;
  while (i < n && takes_bytes(t)) {
    if (t.phase == XmodemPhase::kPurge) {
      i = n;  // the purge restarts at the last of them
    } else if (t.phase == XmodemPhase::kData) {
      i += receiver_data(t, bytes + i, n - i);
    } else {
      one_byte(t, bytes[i++], false, out);
    }
  }
  if (i > 0) restart_wait(t, now);
  return i;
}

bool xmodem_error_byte(XmodemTransfer& t, std::uint8_t byte, std::int64_t now, XmodemOutput& out) {
  if (!takes_bytes(t)) return false;
  // The purge reads without looking at errors.
  if (t.phase != XmodemPhase::kPurge) one_byte(t, byte, true, out);
  restart_wait(t, now);
  return true;
}

void xmodem_tick(XmodemTransfer& t, std::int64_t now, XmodemOutput& out) {
  if (t.deadline < 0 || now < t.deadline) return;
  if (t.receiving) {
    receiver_timeout(t, out);
  } else {
    sender_timeout(t, out);
  }
  restart_wait(t, now);
}

void xmodem_sent(XmodemTransfer& t, std::int64_t now, XmodemOutput& out) {
  if (t.phase != XmodemPhase::kDrain) return;
  sender_drained(t, out);
  restart_wait(t, now);
}

void xmodem_carrier_lost(XmodemTransfer& t, XmodemOutput& out) {
  if (!t.done) finish(t, TransferResult::kNotOnline, out);
}

void xmodem_told_to_end(XmodemTransfer& t, XmodemOutput& out) {
  if (!t.done) cancel_and_finish(t, TransferResult::kUserCancelled, out);
}

}  // namespace xfer
