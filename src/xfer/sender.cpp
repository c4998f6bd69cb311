// The sending side: waits for the receiver's C or NAK, sends the file in
// blocks of the size the caller chose, then EOT until it is acknowledged.

#include <algorithm>

#include "xfer/session.h"

namespace xfer {

namespace {

constexpr std::int32_t kStartTimeoutMs = 60000;
constexpr std::int32_t kAnswerTimeoutMs = 10000;
constexpr std::int32_t kFinalAckTimeoutMs = 60000;
constexpr int kStartTries = 10;
constexpr int kMaxResends = 10;  // a block goes out at most 11 times

// Header, number, complement, data and trailer of the session's block, as
// one run.
void put_block(XmodemTransfer& t, XmodemOutput& out) {
  TransferSession& s = t.s;
  const bool crc_mode = (s.flags & kCrcMode) != 0;
  out.to_line.push_back(s.header);
  out.to_line.push_back(s.block_number);
  out.to_line.push_back(s.block_complement);
  out.to_line.insert(out.to_line.end(), s.data.begin(), s.data.begin() + s.block_size);
  block_trailer(s);
  if (crc_mode) {
    out.to_line.push_back(static_cast<std::uint8_t>(s.crc >> 8));
    out.to_line.push_back(static_cast<std::uint8_t>(s.crc & 0xFF));
  } else {
    out.to_line.push_back(s.checksum);
  }
  t.cancels = 0;
  await(t, XmodemPhase::kAnswer, kAnswerTimeoutMs);
}

void send_block(XmodemTransfer& t, XmodemOutput& out) {
  if (t.attempts > kMaxResends) {
    cancel_and_finish(t, TransferResult::kAckTimeout, out);
    return;
  }
  put_block(t, out);
}

// After the last block the line empties before the EOT goes out, so that
// the receiver has every block before it hears the end.
void drain(XmodemTransfer& t) {
  t.phase = XmodemPhase::kDrain;
  t.wait_ms = 0;
}

// A file whose length is a multiple of the block size ends with its last
// full block: no block of bare padding follows it, or the receiver's copy
// would grow by a block. Only an empty file goes out as one padding block.
void next_block(XmodemTransfer& t, XmodemOutput& out) {
  TransferSession& s = t.s;
  const std::size_t n = std::min<std::size_t>(t.in_file->read(s.data.data(), s.block_size), s.block_size);
  if (n < s.block_size) {
    if (t.in_file->read_error()) {
      cancel_and_finish(t, TransferResult::kReadError, out);
      return;
    }
    t.last = true;
    if (n == 0 && t.sent_any) {
      drain(t);
      return;
    }
    std::fill(s.data.begin() + static_cast<std::ptrdiff_t>(n), s.data.begin() + s.block_size, kPad);
  }
  s.block_complement = static_cast<std::uint8_t>(255 - s.block_number);
  t.attempts = 0;
  send_block(t, out);
}

void start_blocks(XmodemTransfer& t, bool crc, XmodemOutput& out) {
  TransferSession& s = t.s;
  s.flags = crc ? static_cast<std::uint8_t>(s.flags | kCrcMode) : static_cast<std::uint8_t>(s.flags & ~kCrcMode);
  // The caller's size, whichever start character came.
  if (t.requested_size == 1024) {
    s.block_size = 1024;
    s.header = kStx;
  } else {
    s.block_size = 128;
    s.header = kSoh;
  }
  s.block_number = 1;
  next_block(t, out);
}

void acknowledged(XmodemTransfer& t, XmodemOutput& out) {
  TransferSession& s = t.s;
  s.block_count += 1;
  s.byte_count += s.block_size;
  out.reports.push_back({s.block_count, s.byte_count, nullptr});
  t.sent_any = true;
  s.block_number = static_cast<std::uint8_t>(s.block_number + 1);
  if (t.last) {
    drain(t);
  } else {
    next_block(t, out);
  }
}

void start_byte(XmodemTransfer& t, std::uint8_t c, bool error, XmodemOutput& out) {
  if (error) {
    cancel_and_finish(t, TransferResult::kCharacterError, out);
  } else if (c == kNak) {
    start_blocks(t, false, out);
  } else if (c == kCrcRequest) {
    start_blocks(t, true, out);
  } else if (c == kCan) {
    if (++t.cancels >= 2) cancel_and_finish(t, TransferResult::kReceiverCancelled, out);
  } else {
    t.cancels = 0;
    // Ten stray characters end the start without the cancel sequence.
    if (++t.strays >= kStartTries) finish(t, TransferResult::kStartTimeout, out);
  }
}

void answer_byte(XmodemTransfer& t, std::uint8_t c, bool error, XmodemOutput& out) {
  if (error) {
    xmodem_report(TransferResult::kCharacterError, out);
  } else if (c == kAck) {
    acknowledged(t, out);
  } else if (c == kNak) {
    xmodem_report(TransferResult::kBlockNak, out);
    ++t.attempts;
    send_block(t, out);
  } else if (c == kCan) {
    if (++t.cancels >= 2) cancel_and_finish(t, TransferResult::kReceiverCancelled, out);
  }
  // Any other byte is line noise: wait again, with a fresh time-out.
}

}  // namespace

void sender_byte(XmodemTransfer& t, std::uint8_t c, bool error, XmodemOutput& out) {
  switch (t.phase) {
    case XmodemPhase::kStart:
      start_byte(t, c, error, out);
      break;
    case XmodemPhase::kAnswer:
      answer_byte(t, c, error, out);
      break;
    case XmodemPhase::kFinalAck:
      if (c == kAck && !error) {
        finish(t, TransferResult::kSuccessful, out);
      } else {
        out.to_line.push_back(kEot);  // a NAK, noise or a garbled ACK: EOT again
      }
      break;
    default:
      break;
  }
}

void sender_timeout(XmodemTransfer& t, XmodemOutput& out) {
  switch (t.phase) {
    case XmodemPhase::kPurge:
      t.strays = 0;
      t.cancels = 0;
      await(t, XmodemPhase::kStart, kStartTimeoutMs);
      break;
    case XmodemPhase::kStart:
      cancel_and_finish(t, TransferResult::kStartTimeout, out);  // a full minute of silence
      break;
    case XmodemPhase::kAnswer:
      ++t.attempts;
      xmodem_report(TransferResult::kAckTimeout, out);
      send_block(t, out);
      break;
    case XmodemPhase::kFinalAck:
      finish(t, TransferResult::kFinalAckTimeout, out);
      break;
    default:
      break;
  }
}

void sender_drained(XmodemTransfer& t, XmodemOutput& out) {
  out.to_line.push_back(kEot);
  await(t, XmodemPhase::kFinalAck, kFinalAckTimeoutMs);
}

}  // namespace xfer
