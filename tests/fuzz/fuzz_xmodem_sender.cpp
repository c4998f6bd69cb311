// The sender against a receiver played from the fuzz input: start
// characters, ACKs, NAKs, CANs, noise, receive errors and silences, on a
// virtual clock. Whatever comes, the sender must end within its time-outs
// with a result it can give, shown as its last report; what it put on the
// line must be well-formed blocks carrying the file in order, each block the
// next or a repeat, with no block of bare padding after a non-empty file.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "../xfer/frames.h"
#include "../xfer/memory_streams.h"
#include "../xfer/scripted_link.h"
#include "xfer/xmodem.h"

using namespace xfer;
using namespace xfer_test;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A number up to max one time in eight; -1 (never) otherwise.
int sometimes(FuzzedDataProvider& fdp, int max) {
  return fdp.ConsumeIntegralInRange<int>(0, 7) == 0 ? fdp.ConsumeIntegralInRange<int>(0, max) : -1;
}

// Decodes the sender's output in the mode that makes its blocks whole.
std::vector<Frame> decode(const Bytes& sent) {
  for (const bool crc : {true, false}) {
    auto frames = decode_sent(sent, crc);
    bool ok = true;
    for (const auto& f : frames)
      if (f.kind == Frame::kBlock && !f.trailer_ok) ok = false;
    if (ok) return frames;
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  const std::int16_t requested = fdp.ConsumeBool() ? 1024 : fdp.ConsumeIntegral<std::int16_t>();
  const std::size_t block = requested == 1024 ? 1024 : 128;
  const std::size_t file_size = fdp.ConsumeIntegralInRange<std::size_t>(0, 3 * block + 5);
  const std::size_t fail_at =
      fdp.ConsumeIntegralInRange<int>(0, 7) == 0 ? fdp.ConsumeIntegralInRange<std::size_t>(0, file_size)
                                                 : static_cast<std::size_t>(-1);
  // Now and then the host is told to end, or the line goes down, part way.
  const int line_down = sometimes(fdp, 3000);  // bytes sent
  Bytes file(file_size);
  const std::uint8_t seed = fdp.ConsumeIntegral<std::uint8_t>();
  for (std::size_t i = 0; i < file_size; ++i) file[i] = static_cast<std::uint8_t>(i * 31 + seed);

  ScriptedLink link;
  if (line_down >= 0) link.line_down_after(static_cast<std::size_t>(line_down));
  std::int64_t t = fdp.ConsumeIntegralInRange<std::int64_t>(0, 2000);
  link.at(t);
  while (fdp.remaining_bytes() > 0) {
    switch (fdp.ConsumeIntegralInRange<int>(0, 8)) {
      case 0:
        t += fdp.ConsumeIntegralInRange<std::int64_t>(0, 70000);
        link.at(t);
        break;
      case 1:
        link.send(fdp.ConsumeBytes<std::uint8_t>(fdp.ConsumeIntegralInRange<std::size_t>(1, 8)));
        break;
      case 2:
        link.send(fdp.ConsumeBool() ? kCrcRequest : kNak);
        break;
      case 3:
      case 4:
        link.send(Bytes(fdp.ConsumeIntegralInRange<std::size_t>(1, 4), kAck));
        break;
      case 5:
        link.send(kNak);
        break;
      case 6:
        link.send(Bytes(fdp.ConsumeIntegralInRange<std::size_t>(1, 2), kCan));
        break;
      case 7:
        link.send_with_error(fdp.ConsumeIntegral<std::uint8_t>());
        break;
      case 8:
        if (fdp.ConsumeIntegralInRange<int>(0, 7) == 0) link.told_to_end();
        break;
    }
  }

  MemoryInput in(file, fail_at);
  const std::int64_t last_input = t;
  std::uint64_t steps_after_end = 0;
  link.on_step = [&] {
    if (link.inputs_left() == 0) check(++steps_after_end < 64);
  };

  const TransferResult r = link.send_file(requested, in);

  using R = TransferResult;
  check(r == R::kSuccessful || r == R::kReceiverCancelled || r == R::kUserCancelled ||
        r == R::kReadError || r == R::kAckTimeout || r == R::kStartTimeout ||
        r == R::kFinalAckTimeout || r == R::kCharacterError || r == R::kNotOnline);
  check(!link.reports.empty() && link.reports.back().message == transfer_message(r));
  // Once the line is down, the cancel sequence cannot get out whole.
  const bool line_went_down = line_down >= 0 && link.sent.size() >= static_cast<std::size_t>(line_down);
  const bool cancel_at_end = ends_with(link.sent, cancel_sequence());
  const bool must_cancel = r == R::kReceiverCancelled || r == R::kUserCancelled ||
                           r == R::kReadError || r == R::kAckTimeout || r == R::kCharacterError;
  // Silence at the start cancels, ten stray characters do not.
  if (!line_went_down && r != R::kStartTimeout) check(cancel_at_end == must_cancel);
  // Once the far end has said its last: a purge, a minute for the start,
  // eleven sends of a block or a minute for the final ACK.
  check(link.now_ms() <= last_input + 1000 + 11 * 10000);

  const std::size_t blocks_in_file = file_size == 0 ? 1 : (file_size + block - 1) / block;
  const Bytes want = padded(file, block);
  std::size_t index = 0;  // blocks of the file gone out, repeats not counted
  std::uint8_t number = 0;
  bool eot = false;
  const auto frames = decode(link.sent);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    switch (f.kind) {
      case Frame::kBlock:
        check(!eot);
        check(f.complement == static_cast<std::uint8_t>(255 - f.number));
        check(f.data.size() == block);
        if (index == 0 || f.number != number) {
          check(f.number == static_cast<std::uint8_t>(index + 1));
          check(index < blocks_in_file);
          ++index;
          number = f.number;
        }
        check(std::equal(f.data.begin(), f.data.end(),
                         want.begin() + static_cast<std::ptrdiff_t>((index - 1) * block)));
        break;
      case Frame::kEot:
        check(index == blocks_in_file);
        eot = true;
        break;
      case Frame::kCancel:
        check(i + 1 == frames.size());
        break;
      case Frame::kBroken:
        check(line_went_down && i + 1 == frames.size());
        break;
    }
  }
  if (r == R::kSuccessful) {
    check(eot && index == blocks_in_file);
    check(link.wait_sent_at.size() == 1);
    const auto& counts = link.reports[link.reports.size() - 2];
    check(counts.blocks == static_cast<std::int32_t>(blocks_in_file));
    check(counts.bytes == static_cast<std::int32_t>(blocks_in_file * block));
  }
  return 0;
}
