// The pieces both directions share: session set-up, the prompt-and-wait
// step, the purge and the cancel sequence.

#include <algorithm>
#include <utility>

#include "xfer/session.h"

namespace xfer {

TransferResult session_begin(TransferSession& s, SendByteFn send_byte, GetByteFn get_byte,
                             ReportStatusFn report_status, CheckAbortFn check_abort) {
  s.send_byte = std::move(send_byte);
  s.get_byte = std::move(get_byte);
  // Set before the two checks below, since they report through it; the empty default lets the
  // engine call it without a test.
  s.report_status = report_status ? std::move(report_status)
                                  : ReportStatusFn([](std::int32_t, std::int32_t, const char*) {});
  s.check_abort = check_abort ? std::move(check_abort) : CheckAbortFn([] { return 0; });
  if (!s.send_byte) return xmodem_report(TransferResult::kNullTransmit, s);
  if (!s.get_byte) return xmodem_report(TransferResult::kNullReceive, s);
  s.block_count = 0;
  s.byte_count = 0;
  return TransferResult::kSuccessful;
}

TransferResult xmodem_handshake(const HandshakeStep& step, std::uint8_t* reply,
                                TransferSession& s) {
  // Only the first accepted_count entries count, so the filling 0 in kCrcStartStep is not taken as
  // a reply.
  const auto accepted_end = step.accepted.begin() + step.accepted_count;
  for (int attempt = 0; attempt < step.tries; ++attempt) {
    // Polled once per try, before the prompt, so a cancel during a wait takes effect only when
    // that get_byte call has returned.
    if (s.check_abort() != 0) {
      xmodem_cancel(s.send_byte);
      return xmodem_report(TransferResult::kUserCancelled, s);
    }
    if (s.send_byte(step.prompt) != 0) return xmodem_report(TransferResult::kNotOnline, s);
    std::int16_t error = 0;
    const int c = s.get_byte(step.timeout_ms, &error);
    // Silence uses up a try: kCrcStartStep gives up after 10 waits of 3000 ms, about 30 seconds,
    // and xmodem_receive then turns to checksum mode on kHeaderTimeout.
    if (c < 0) continue;
    if (error != 0) return xmodem_report(TransferResult::kCharacterError, s);
    *reply = static_cast<std::uint8_t>(c);
    // Anything else costs a try and the prompt goes out again.
    if (std::find(step.accepted.begin(), accepted_end, *reply) != accepted_end) {
      return TransferResult::kSuccessful;
    }
  }
  return xmodem_report(TransferResult::kHeaderTimeout, s);
}

void xmodem_purge(TransferSession& s) {
  // The bytes are thrown away, so their receive errors are not asked for.
  while (s.get_byte(1000, nullptr) >= 0) {
  }
}

void xmodem_cancel(const SendByteFn& send_byte) {
  // xmodem_receive takes a CAN header followed by another CAN as a cancel, so eight leave some to
  // spare.
  for (int i = 0; i < 8; ++i) send_byte(kCan);
  for (int i = 0; i < 8; ++i) send_byte(kBs);
}

}  // namespace xfer
