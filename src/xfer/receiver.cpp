// The receiving side: asks for CRC mode first, falls back to checksums, and
// writes every good block whole, in the size its header gives.

#include <algorithm>

#include "xfer/session.h"

namespace xfer {

namespace {

// Each byte of a block's body is awaited this long.
constexpr std::int32_t kByteTimeoutMs = 2000;

// A block that failed on the way in: reported, the line purged until it is
// quiet, then a NAK asks for it again.
void bad_block(XmodemTransfer& t, TransferResult why, XmodemOutput& out) {
  xmodem_report(why, out);
  t.step = &kBadBlockStep;
  await(t, XmodemPhase::kPurge, kPurgeQuietMs);
}

void good_block(XmodemTransfer& t, XmodemOutput& out) {
  TransferSession& s = t.s;
  if (s.block_number == t.expected) {
    t.previous = t.expected;
    t.expected = static_cast<std::uint8_t>(t.expected + 1);
    const std::size_t written = t.out_file->write(s.data.data(), s.block_size);
    s.block_count += 1;
    s.byte_count += static_cast<std::int32_t>(written);
    out.reports.push_back({s.block_count, s.byte_count, nullptr});
    if (written < s.block_size) {
      cancel_and_finish(t, TransferResult::kWriteError, out);
      return;
    }
  } else if (s.block_number != t.previous) {
    cancel_and_finish(t, TransferResult::kOutOfSequence, out);
    return;
  }
  // Otherwise a repeat of the block whose ACK the sender missed: acknowledged,
  // not written again.
  handshake_begin(t, kGoodBlockStep, out);
}

// The handshake's reply, the first byte of what follows.
void reply(XmodemTransfer& t, std::uint8_t r, XmodemOutput& out) {
  if (r == kEot) {
    // The file's last blocks are in it before its end is acknowledged.
    if (!t.out_file->finish()) {
      cancel_and_finish(t, TransferResult::kWriteError, out);
      return;
    }
    out.to_line.push_back(kAck);
    finish(t, TransferResult::kSuccessful, out);
    return;
  }
  if (r == kCan) {
    await(t, XmodemPhase::kSecondCan, kByteTimeoutMs);
    return;
  }
  if (r != kSoh && r != kStx) {
    finish(t, TransferResult::kBadHeaderChar, out);
    return;
  }
  t.s.header = r;
  t.s.block_size = r == kStx ? 1024 : 128;
  await(t, XmodemPhase::kNumber, kByteTimeoutMs);
}

void data_complete(XmodemTransfer& t) {
  TransferSession& s = t.s;
  block_trailer(s);
  await(t, (s.flags & kCrcMode) != 0 ? XmodemPhase::kCrcHigh : XmodemPhase::kChecksum, kByteTimeoutMs);
}

}  // namespace

std::size_t receiver_data(XmodemTransfer& t, const std::uint8_t* bytes, std::size_t n) {
  const std::size_t k = std::min<std::size_t>(n, t.s.block_size - t.received);
  std::copy_n(bytes, k, t.s.data.begin() + t.received);
  t.received = static_cast<std::uint16_t>(t.received + k);
  if (t.received == t.s.block_size) data_complete(t);
  return k;
}

void receiver_byte(XmodemTransfer& t, std::uint8_t b, bool error, XmodemOutput& out) {
  TransferSession& s = t.s;
  switch (t.phase) {
    case XmodemPhase::kPrompted:
      if (error) {
        finish(t, TransferResult::kCharacterError, out);
      } else if (handshake_accepts(*t.step, b)) {
        reply(t, b, out);
      } else {
        handshake_next_try(t, out);  // anything else costs a try
      }
      return;
    case XmodemPhase::kSecondCan:
      // Read without looking at errors: only a second CAN counts.
      if (b == kCan) {
        cancel_and_finish(t, TransferResult::kSenderCancelled, out);
      } else {
        finish(t, TransferResult::kBadHeaderChar, out);
      }
      return;
    default:
      break;
  }
  // The block's body: the first failure makes it a bad block.
  if (error) {
    bad_block(t, TransferResult::kCharacterError, out);
    return;
  }
  switch (t.phase) {
    case XmodemPhase::kNumber:
      s.block_number = b;
      await(t, XmodemPhase::kComplement, kByteTimeoutMs);
      break;
    case XmodemPhase::kComplement:
      s.block_complement = b;
      if (static_cast<std::uint8_t>(255 - s.block_number) != s.block_complement) {
        bad_block(t, TransferResult::kBlockMismatch, out);
      } else {
        t.received = 0;
        await(t, XmodemPhase::kData, kByteTimeoutMs);
      }
      break;
    case XmodemPhase::kData:
      receiver_data(t, &b, 1);
      break;
    case XmodemPhase::kCrcHigh:
      if (b != (s.crc >> 8)) {
        bad_block(t, TransferResult::kBadCrc, out);
      } else {
        await(t, XmodemPhase::kCrcLow, kByteTimeoutMs);
      }
      break;
    case XmodemPhase::kCrcLow:
      if (b != (s.crc & 0xFF)) {
        bad_block(t, TransferResult::kBadCrc, out);
      } else {
        good_block(t, out);
      }
      break;
    case XmodemPhase::kChecksum:
      if (b != s.checksum) {
        bad_block(t, TransferResult::kBadChecksum, out);
      } else {
        good_block(t, out);
      }
      break;
    default:
      break;
  }
}

void receiver_timeout(XmodemTransfer& t, XmodemOutput& out) {
  switch (t.phase) {
    case XmodemPhase::kPurge:
      handshake_begin(t, *t.step, out);
      break;
    case XmodemPhase::kPrompted:
      handshake_next_try(t, out);
      break;
    case XmodemPhase::kSecondCan:
      finish(t, TransferResult::kBadHeaderChar, out);
      break;
    // Where in the body the wait ran out names the report.
    case XmodemPhase::kNumber:
      bad_block(t, TransferResult::kNumberTimeout, out);
      break;
    case XmodemPhase::kComplement:
      bad_block(t, TransferResult::kComplementTimeout, out);
      break;
    case XmodemPhase::kData:
      bad_block(t, TransferResult::kBodyTimeout, out);
      break;
    case XmodemPhase::kCrcHigh:
      bad_block(t, TransferResult::kCrcTimeout, out);
      break;
    case XmodemPhase::kCrcLow:
    case XmodemPhase::kChecksum:
      bad_block(t, TransferResult::kDataTimeout, out);
      break;
    default:
      break;
  }
}

}  // namespace xfer
