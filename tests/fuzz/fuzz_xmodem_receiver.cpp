// The receiver against a far end played from the fuzz input: blocks good and
// bad, stray bytes, CANs, EOTs, receive errors and silences, on a virtual
// clock. Whatever comes, the receiver must end within its time-outs with a
// result it can give, shown as its last report, with the cancel sequence
// exactly when that result sends it, and with whole blocks in the file.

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

Bytes block_data(FuzzedDataProvider& fdp, std::size_t size) {
  Bytes d = fdp.ConsumeBytes<std::uint8_t>(fdp.ConsumeIntegralInRange<std::size_t>(0, 8));
  const std::uint8_t fill = fdp.ConsumeIntegral<std::uint8_t>();
  d.resize(size, fill);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  const std::size_t capacity =
      fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<std::size_t>(0, 4096) : static_cast<std::size_t>(-1);
  // Now and then the host is told to end, or the line goes down, part way.
  const int line_down = sometimes(fdp, 60);    // bytes sent

  ScriptedLink link;
  if (line_down >= 0) link.line_down_after(static_cast<std::size_t>(line_down));
  std::int64_t t = fdp.ConsumeIntegralInRange<std::int64_t>(0, 2000);
  link.at(t);
  std::uint8_t next = 1;
  Bytes last_block;
  while (fdp.remaining_bytes() > 0) {
    switch (fdp.ConsumeIntegralInRange<int>(0, 9)) {
      case 0:
        t += fdp.ConsumeIntegralInRange<std::int64_t>(0, 15000);
        link.at(t);
        break;
      case 1:
        link.send(fdp.ConsumeBytes<std::uint8_t>(fdp.ConsumeIntegralInRange<std::size_t>(1, 16)));
        break;
      case 2:
      case 3: {
        const std::size_t bsize = fdp.ConsumeBool() ? 1024 : 128;
        const bool crc = fdp.ConsumeBool();
        const std::uint8_t number = fdp.ConsumeIntegralInRange<int>(0, 7) == 0
                                        ? fdp.ConsumeIntegral<std::uint8_t>()
                                        : next++;
        last_block = make_block(number, block_data(fdp, bsize), bsize, crc);
        Bytes b = last_block;
        if (fdp.ConsumeBool()) {  // damaged: cut short or one byte changed
          const std::size_t at = fdp.ConsumeIntegralInRange<std::size_t>(0, b.size() - 1);
          if (fdp.ConsumeBool()) {
            b.resize(at);
          } else {
            b[at] ^= fdp.ConsumeIntegralInRange<std::uint8_t>(1, 255);
          }
        }
        link.send(b);
        break;
      }
      case 4:
        link.send(last_block);  // a repeat
        break;
      case 5:
        link.send(kEot);
        break;
      case 6:
        link.send(Bytes(fdp.ConsumeIntegralInRange<std::size_t>(1, 2), kCan));
        break;
      case 7:
        link.send_with_error(fdp.ConsumeIntegral<std::uint8_t>());
        break;
      case 9:
        if (fdp.ConsumeIntegralInRange<int>(0, 7) == 0) link.told_to_end();
        break;
      case 8:
        link.send(fdp.ConsumeBool() ? kSoh : kStx);
        break;
    }
  }

  MemoryOutput out(capacity);
  // The longest the receiver may go on once the far end has said its last:
  // a purge, the start (30 s of Cs and 100 s of NAKs) or ten prompts.
  const std::int64_t last_input = t;
  std::uint64_t steps_after_end = 0;
  link.on_step = [&] {
    if (link.inputs_left() == 0) check(++steps_after_end < 64);
  };

  const TransferResult r = link.receive(out);

  using R = TransferResult;
  check(r == R::kSuccessful || r == R::kSenderCancelled || r == R::kUserCancelled ||
        r == R::kWriteError || r == R::kHeaderTimeout || r == R::kBadHeaderChar ||
        r == R::kOutOfSequence || r == R::kCharacterError || r == R::kNotOnline);
  check(!link.reports.empty() && link.reports.back().message == transfer_message(r));
  const bool cancels = r == R::kSenderCancelled || r == R::kUserCancelled ||
                       r == R::kWriteError || r == R::kOutOfSequence;
  // Once the line is down, the cancel sequence cannot get out whole.
  const bool line_went_down = line_down >= 0 && link.sent.size() >= static_cast<std::size_t>(line_down);
  if (!line_went_down) check(ends_with(link.sent, cancel_sequence()) == cancels);
  for (std::uint8_t b : link.sent)
    check(b == 'C' || b == kNak || b == kAck || b == kCan || b == kBs);
  check(link.now_ms() <= last_input + 1000 + 2000 + 130000);
  // The last ACK goes out unless the line went down under it.
  if (r == R::kSuccessful && !line_went_down) check(link.sent.back() == kAck);
  // Whole blocks, and the counts shown are what was written.
  if (r != R::kWriteError) check(out.bytes.size() % 128 == 0);
  std::int32_t shown = 0;
  for (const auto& rep : link.reports)
    if (rep.bytes >= 0) shown = rep.bytes;
  check(static_cast<std::size_t>(shown) == out.bytes.size());
  return 0;
}
