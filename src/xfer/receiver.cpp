// The receiving side: asks for CRC mode first, falls back to checksums, and
// writes every good block whole, in the size its header gives.

#include <utility>

#include "xfer/session.h"

namespace xfer {

namespace {

constexpr std::int32_t kByteTimeoutMs = 2000;

// One body byte into *out; a non-zero result when it did not come.
TransferResult body_byte(TransferSession& s, TransferResult on_timeout, std::uint8_t* out) {
  std::int16_t error = 0;
  const int c = s.get_byte(kByteTimeoutMs, &error);
  if (c < 0) return on_timeout;
  if (error != 0) return TransferResult::kCharacterError;
  *out = static_cast<std::uint8_t>(c);
  return TransferResult::kSuccessful;
}

// Reads block number, complement, data and trailer after the header. The
// first failure stops the reading; the caller reports it.
TransferResult read_body(TransferSession& s) {
  TransferResult r = body_byte(s, TransferResult::kNumberTimeout, &s.block_number);
  if (r != TransferResult::kSuccessful) return r;
  r = body_byte(s, TransferResult::kComplementTimeout, &s.block_complement);
  if (r != TransferResult::kSuccessful) return r;
  if (static_cast<std::uint8_t>(255 - s.block_number) != s.block_complement) {
    return TransferResult::kBlockMismatch;
  }
  const bool crc_mode = (s.flags & kCrcMode) != 0;
  // What has arrived already is taken as a run; the time-out applies to
  // each byte the link still has to wait for.
  for (std::uint16_t i = 0; i < s.block_size;) {
    if (s.take_ready) {
      i = static_cast<std::uint16_t>(i + s.take_ready(&s.data[i], s.block_size - i));
      if (i == s.block_size) break;
    }
    r = body_byte(s, TransferResult::kBodyTimeout, &s.data[i]);
    if (r != TransferResult::kSuccessful) return r;
    ++i;
  }
  s.crc = 0;
  s.checksum = 0;
  if (crc_mode) {
    s.crc = crc16_block(0, s.data.data(), s.block_size);
  } else {
    for (std::uint16_t i = 0; i < s.block_size; ++i) s.checksum = static_cast<std::uint8_t>(s.checksum + s.data[i]);
  }
  std::uint8_t b = 0;
  if (crc_mode) {
    r = body_byte(s, TransferResult::kCrcTimeout, &b);
    if (r != TransferResult::kSuccessful) return r;
    if (b != (s.crc >> 8)) return TransferResult::kBadCrc;
    r = body_byte(s, TransferResult::kDataTimeout, &b);
    if (r != TransferResult::kSuccessful) return r;
    if (b != (s.crc & 0xFF)) return TransferResult::kBadCrc;
  } else {
    r = body_byte(s, TransferResult::kDataTimeout, &b);
    if (r != TransferResult::kSuccessful) return r;
    if (b != s.checksum) return TransferResult::kBadChecksum;
  }
  return TransferResult::kSuccessful;
}

}  // namespace

TransferResult xmodem_receive(TransferOutput& out, SendByteFn send_byte, GetByteFn get_byte,
                              ReportStatusFn report_status, CheckAbortFn check_abort,
                              TakeReadyFn take_ready) {
  TransferSession s;
  TransferResult r = session_begin(s, std::move(send_byte), std::move(get_byte),
                                   std::move(report_status), std::move(check_abort));
  if (r != TransferResult::kSuccessful) return r;
  s.take_ready = std::move(take_ready);

  std::uint8_t expected = 1;
  std::uint8_t previous = 1;
  s.report_status(0, 0, "");
  xmodem_purge(s);

  std::uint8_t reply = 0;
  s.flags |= kCrcMode;
  r = xmodem_handshake(kCrcStartStep, &reply, s);
  if (r == TransferResult::kHeaderTimeout) {
    s.flags = static_cast<std::uint8_t>(s.flags & ~kCrcMode);
    r = xmodem_handshake(kChecksumStartStep, &reply, s);
  }
  if (r != TransferResult::kSuccessful) return r;

  for (;;) {
    if (reply == kEot) {
      if (s.send_byte(kAck) != 0) return xmodem_report(TransferResult::kNotOnline, s);
      return xmodem_report(TransferResult::kSuccessful, s);
    }
    if (reply == kSoh) {
      s.block_size = 128;
    } else if (reply == kStx) {
      s.block_size = 1024;
    } else if (reply == kCan) {
      if (s.get_byte(kByteTimeoutMs, nullptr) == kCan) {
        xmodem_cancel(s.send_byte);
        return xmodem_report(TransferResult::kSenderCancelled, s);
      }
      return xmodem_report(TransferResult::kBadHeaderChar, s);
    } else {
      return xmodem_report(TransferResult::kBadHeaderChar, s);
    }
    s.header = reply;

    const TransferResult body = read_body(s);
    if (body == TransferResult::kSuccessful) {
      if (s.block_number == expected) {
        previous = expected;
        expected = static_cast<std::uint8_t>(expected + 1);
        const std::size_t written = out.write(s.data.data(), s.block_size);
        s.block_count += 1;
        s.byte_count += static_cast<std::int32_t>(written);
        s.report_status(s.block_count, s.byte_count, nullptr);
        if (written < s.block_size) {
          xmodem_cancel(s.send_byte);
          return xmodem_report(TransferResult::kWriteError, s);
        }
      } else if (s.block_number != previous) {
        xmodem_cancel(s.send_byte);
        return xmodem_report(TransferResult::kOutOfSequence, s);
      }
      // Otherwise a repeat of the block whose ACK the sender missed: acknowledged,
      // not written again.
      r = xmodem_handshake(kGoodBlockStep, &reply, s);
    } else {
      xmodem_report(body, s);
      xmodem_purge(s);
      r = xmodem_handshake(kBadBlockStep, &reply, s);
    }
    if (r != TransferResult::kSuccessful) return r;
  }
}

}  // namespace xfer
