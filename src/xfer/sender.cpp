// The sending side: waits for the receiver's C or NAK, sends the file in
// blocks of the size the caller chose, then EOT until it is acknowledged.

#include <algorithm>
#include <array>
#include <utility>

#include "xfer/session.h"

namespace xfer {

namespace {

constexpr std::int32_t kStartTimeoutMs = 60000;
constexpr std::int32_t kAnswerTimeoutMs = 10000;
constexpr std::int32_t kFinalAckTimeoutMs = 60000;
constexpr int kStartTries = 10;
constexpr int kMaxResends = 10;  // a block goes out at most 11 times

// Waits for the receiver's start character and sets the mode from it.
TransferResult wait_for_start(TransferSession& s) {
  int tries = 0;
  int cancels = 0;
  for (;;) {
    if (tries >= kStartTries) return xmodem_report(TransferResult::kStartTimeout, s);
    std::int16_t error = 0;
    const int c = s.get_byte(kStartTimeoutMs, &error);
    if (error != 0) {
      xmodem_cancel(s.send_byte);
      return xmodem_report(TransferResult::kCharacterError, s);
    }
    if (c < 0) {
      xmodem_cancel(s.send_byte);
      return xmodem_report(TransferResult::kStartTimeout, s);
    }
    if (c == kNak) {
      s.flags = static_cast<std::uint8_t>(s.flags & ~kCrcMode);
      return TransferResult::kSuccessful;
    }
    if (c == kCrcRequest) {
      s.flags |= kCrcMode;
      return TransferResult::kSuccessful;
    }
    if (c == kCan) {
      if (++cancels >= 2) {
        xmodem_cancel(s.send_byte);
        return xmodem_report(TransferResult::kReceiverCancelled, s);
      }
      continue;
    }
    cancels = 0;
    ++tries;
  }
}

// Header, number, complement, data and trailer of the session's block.
TransferResult put_block(TransferSession& s) {
  const bool crc_mode = (s.flags & kCrcMode) != 0;
  std::array<std::uint8_t, 3 + 1024 + 2> wire;
  wire[0] = s.header;
  wire[1] = s.block_number;
  wire[2] = s.block_complement;
  std::copy_n(s.data.begin(), s.block_size, wire.begin() + 3);
  std::size_t n = 3 + s.block_size;
  s.crc = 0;
  s.checksum = 0;
  if (crc_mode) {
    s.crc = crc16_block(0, s.data.data(), s.block_size);
    wire[n++] = static_cast<std::uint8_t>(s.crc >> 8);
    wire[n++] = static_cast<std::uint8_t>(s.crc & 0xFF);
  } else {
    for (std::uint16_t i = 0; i < s.block_size; ++i) s.checksum = static_cast<std::uint8_t>(s.checksum + s.data[i]);
    wire[n++] = s.checksum;
  }
  if (s.send_block) return s.send_block(wire.data(), n) == 0 ? TransferResult::kSuccessful : TransferResult::kNotOnline;
  for (std::size_t i = 0; i < n; ++i) {
    if (s.send_byte(wire[i]) != 0) return TransferResult::kNotOnline;
  }
  return TransferResult::kSuccessful;
}

// Sends the session's block until it is acknowledged.
TransferResult send_until_acknowledged(TransferSession& s) {
  int attempts = 0;
  for (;;) {
    if (attempts > kMaxResends) {
      xmodem_cancel(s.send_byte);
      return xmodem_report(TransferResult::kAckTimeout, s);
    }
    if (s.check_abort() != 0) {
      xmodem_cancel(s.send_byte);
      return xmodem_report(TransferResult::kUserCancelled, s);
    }
    if (put_block(s) != TransferResult::kSuccessful) {
      return xmodem_report(TransferResult::kNotOnline, s);
    }
    int cancels = 0;
    bool resend = false;
    while (!resend) {
      std::int16_t error = 0;
      const int c = s.get_byte(kAnswerTimeoutMs, &error);
      if (error != 0) {
        xmodem_report(TransferResult::kCharacterError, s);
      } else if (c < 0) {
        ++attempts;
        xmodem_report(TransferResult::kAckTimeout, s);
        resend = true;
      } else if (c == kAck) {
        s.block_count += 1;
        s.byte_count += s.block_size;
        s.report_status(s.block_count, s.byte_count, nullptr);
        return TransferResult::kSuccessful;
      } else if (c == kNak) {
        xmodem_report(TransferResult::kBlockNak, s);
        ++attempts;
        resend = true;
      } else if (c == kCan) {
        if (++cancels >= 2) {
          xmodem_cancel(s.send_byte);
          return xmodem_report(TransferResult::kReceiverCancelled, s);
        }
      }
      // Any other byte is line noise: wait again, with a fresh time-out.
    }
  }
}

// EOT until the receiver acknowledges it.
TransferResult finish(TransferSession& s) {
  for (;;) {
    if (s.send_byte(kEot) != 0) return xmodem_report(TransferResult::kNotOnline, s);
    std::int16_t error = 0;
    const int c = s.get_byte(kFinalAckTimeoutMs, &error);
    if (c < 0) return xmodem_report(TransferResult::kFinalAckTimeout, s);
    if (c == kAck && error == 0) return xmodem_report(TransferResult::kSuccessful, s);
  }
}

}  // namespace

TransferResult xmodem_send(std::int16_t block_size, TransferInput& in, SendByteFn send_byte,
                           GetByteFn get_byte, ReportStatusFn report_status,
                           CheckAbortFn check_abort, WaitSentFn wait_sent, SendBlockFn send_block) {
  TransferSession s;
  TransferResult r = session_begin(s, std::move(send_byte), std::move(get_byte),
                                   std::move(report_status), std::move(check_abort));
  if (r != TransferResult::kSuccessful) return r;
  s.wait_sent = std::move(wait_sent);
  s.send_block = std::move(send_block);
  s.report_status(0, 0, "");
  xmodem_purge(s);

  r = wait_for_start(s);
  if (r != TransferResult::kSuccessful) return r;

  if (block_size == 1024) {
    s.block_size = 1024;
    s.header = kStx;
  } else {
    s.block_size = 128;
    s.header = kSoh;
  }

  // A file whose length is a multiple of the block size ends with its last
  // full block: no block of bare padding follows it, or the receiver's copy
  // would grow by a block. Only an empty file goes out as one padding block.
  s.block_number = 1;
  bool sent_any = false;
  for (bool last = false; !last;) {
    const std::size_t n = std::min<std::size_t>(in.read(s.data.data(), s.block_size), s.block_size);
    if (n < s.block_size) {
      if (in.read_error()) {
        xmodem_cancel(s.send_byte);
        return xmodem_report(TransferResult::kReadError, s);
      }
      last = true;
      if (n == 0 && sent_any) break;
      std::fill(s.data.begin() + static_cast<std::ptrdiff_t>(n),
                s.data.begin() + s.block_size, kPad);
    }
    s.block_complement = static_cast<std::uint8_t>(255 - s.block_number);
    r = send_until_acknowledged(s);
    if (r != TransferResult::kSuccessful) return r;
    sent_any = true;
    s.block_number = static_cast<std::uint8_t>(s.block_number + 1);
  }

  if (s.wait_sent) s.wait_sent();
  return finish(s);
}

}  // namespace xfer
