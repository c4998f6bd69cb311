// The pieces both directions share: the start of a transfer, its waits and
// its end, the receiver's prompt-and-wait step and the cancel sequence.

#include <algorithm>

#include "xfer/session.h"

namespace xfer {

// Resets every field, so whatever a transfer needs set must be set after this call.
void transfer_begin(XmodemTransfer& t, bool receiving, XmodemOutput& out) {
  t = XmodemTransfer{};
  t.receiving = receiving;
  out.reports.push_back({0, 0, ""});
  await(t, XmodemPhase::kPurge, kPurgeQuietMs);
}

// Covers the first block_size bytes of s.data, which must be filled by then. The checksum wraps at
// 256: 200 + 100 gives 44.
void block_trailer(TransferSession& s) {
  s.crc = 0;
  s.checksum = 0;
  if ((s.flags & kCrcMode) != 0) {
    s.crc = crc16_block(0, s.data.data(), s.block_size);
  } else {
    for (std::uint16_t i = 0; i < s.block_size; ++i) s.checksum = static_cast<std::uint8_t>(s.checksum + s.data[i]);
  }
}

void await(XmodemTransfer& t, XmodemPhase phase, std::int32_t ms) {
  t.phase = phase;
  t.wait_ms = ms;
}

// Neither side's time-out handler has a case for kDone, so a late time-out changes nothing.
void finish(XmodemTransfer& t, TransferResult code, XmodemOutput& out) {
  xmodem_report(code, out);
  t.phase = XmodemPhase::kDone;
  t.done = true;
  t.result = code;
  t.deadline = -1;
}

void cancel_and_finish(XmodemTransfer& t, TransferResult code, XmodemOutput& out) {
  xmodem_cancel(out);
  finish(t, code, out);
}

namespace {

void prompt(XmodemTransfer& t, XmodemOutput& out) {
  out.to_line.push_back(t.step->prompt);
  await(t, XmodemPhase::kPrompted, t.step->timeout_ms);
}

}  // namespace

// Only the step's address is kept, so the step must outlive the handshake.
void handshake_begin(XmodemTransfer& t, const HandshakeStep& step, XmodemOutput& out) {
  t.step = &step;
  t.tries = 0;
  prompt(t, out);
}

void handshake_next_try(XmodemTransfer& t, XmodemOutput& out) {
  // The first prompt counts as a try: with tries = 3 the prompt goes out three times, and the
  // third failure gives up.
  if (++t.tries < t.step->tries) {
    prompt(t, out);
    return;
  }
  // Compared by address, so only the kCrcStartStep object itself leads to the fallback; the
  // checksum step that follows ends the transfer when its tries run out.
  if (t.step != &kCrcStartStep) {
    finish(t, TransferResult::kHeaderTimeout, out);
    return;
  }
  // A sender that ignores C may still answer NAK: checksum mode, reported
  // in passing.
  xmodem_report(TransferResult::kHeaderTimeout, out);
  // Cleared before the new prompt, because block_trailer and the receiver choose the trailer by
  // this flag.
  t.s.flags = static_cast<std::uint8_t>(t.s.flags & ~kCrcMode);
  handshake_begin(t, kChecksumStartStep, out);
}

bool handshake_accepts(const HandshakeStep& step, std::uint8_t byte) {
  // Entries past accepted_count are not searched, so filler there cannot match a byte.
  const auto end = step.accepted.begin() + step.accepted_count;
  return std::find(step.accepted.begin(), end, byte) != end;
}

void xmodem_cancel(XmodemOutput& out) {
  out.to_line.insert(out.to_line.end(), 8, kCan);
  out.to_line.insert(out.to_line.end(), 8, kBs);
}

}  // namespace xfer
