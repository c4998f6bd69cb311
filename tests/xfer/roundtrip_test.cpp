// The sender and the receiver talking to each other over a virtual link.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "xfer/frames.h"
#include "xfer/memory_streams.h"
#include "xfer/virtual_link.h"
#include "xfer/xmodem.h"

namespace {

using namespace xfer;
using namespace xfer_test;

constexpr int kSender = 0;
constexpr int kReceiver = 1;

// Random bytes with runs of the bytes that links and terminals like to eat:
// 0xFF, CR, NUL, 0x1A, and CR LF / CR NUL pairs.
Bytes awkward_file(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n);
  const Bytes runs[] = {{0xFF}, {0x0D}, {0x00}, {0x1A}, {0x0D, 0x0A}, {0x0D, 0x00}};
  while (b.size() < n) {
    if (rng() % 8 == 0) {
      const Bytes& r = runs[rng() % std::size(runs)];
      for (std::uint32_t k = rng() % 300; k > 0 && b.size() < n; --k)
        for (std::uint8_t x : r)
          if (b.size() < n) b.push_back(x);
    } else {
      for (std::uint32_t k = rng() % 200; k > 0 && b.size() < n; --k)
        b.push_back(static_cast<std::uint8_t>(rng()));
    }
  }
  return b;
}

struct Mode {
  const char* name;
  std::int16_t block;
  bool crc;
};

constexpr Mode kModes[] = {
    {"checksum", 128, false}, {"CRC", 128, true}, {"1K", 1024, true}, {"1K checksum", 1024, false}};

struct Outcome {
  TransferResult sent = TransferResult::kNullTransmit;
  TransferResult received = TransferResult::kNullReceive;
  Bytes file;
  std::vector<std::string> receiver_reports;
  std::vector<std::string> sender_reports;
};

Outcome round_trip(VirtualLink& link, const Mode& mode, const Bytes& file) {
  if (!mode.crc) {
    // A sender that ignores C: the receiver falls back to checksums.
    LinkNoise n;
    n.swallow = kCrcRequest;
    link.set_noise(kReceiver, n);
  }
  Outcome o;
  MemoryInput in(file);
  MemoryOutput out;
  LinkEnd sender, receiver;
  xmodem_send(sender.transfer, mode.block, in, 0, sender.out);
  xmodem_receive(receiver.transfer, out, 0, receiver.out);
  link.run(sender, receiver);
  o.sent = sender.transfer.done ? sender.transfer.result : TransferResult::kNullTransmit;
  o.received = receiver.transfer.done ? receiver.transfer.result : TransferResult::kNullReceive;
  o.sender_reports = std::move(sender.reports);
  o.receiver_reports = std::move(receiver.reports);
  o.file = std::move(out.bytes);
  return o;
}

TEST(XmodemRoundTrip, EverySizeInEveryMode) {
  for (const Mode& mode : kModes) {
    for (const std::size_t size : {0, 1, 127, 128, 129, 1023, 1024, 1025}) {
      SCOPED_TRACE(std::string(mode.name) + ", " + std::to_string(size) + " bytes");
      VirtualLink link;
      const Bytes file = awkward_file(size, static_cast<std::uint32_t>(size));
      const Outcome o = round_trip(link, mode, file);
      EXPECT_EQ(o.sent, TransferResult::kSuccessful);
      EXPECT_EQ(o.received, TransferResult::kSuccessful);
      // Exactly the file and the padding of its last block; nothing more.
      EXPECT_EQ(o.file, padded(file, static_cast<std::size_t>(mode.block)));
      EXPECT_EQ(link.wait_sent_calls(kSender), 1);
      // A checksum start costs the receiver its 30 s of Cs.
      EXPECT_EQ(link.now_ms() > 30000, !mode.crc);
    }
  }
}

TEST(XmodemRoundTrip, AMegabyteOfAwkwardBytes) {
  const Bytes file = awkward_file((1u << 20) + 333, 42);
  for (const Mode& mode : {kModes[1], kModes[2]}) {
    SCOPED_TRACE(mode.name);
    VirtualLink link;
    const Outcome o = round_trip(link, mode, file);
    EXPECT_EQ(o.sent, TransferResult::kSuccessful);
    EXPECT_EQ(o.received, TransferResult::kSuccessful);
    EXPECT_TRUE(o.file == padded(file, static_cast<std::size_t>(mode.block)));
  }
}

TEST(XmodemRoundTrip, LineNoiseIsRecoveredByRetries) {
  const Bytes file = awkward_file(48 * 1024 + 17, 7);
  for (const Mode& mode : {kModes[0], kModes[1], kModes[2]}) {
    SCOPED_TRACE(mode.name);
    VirtualLink link(87, 1234);
    LinkNoise data;
    data.drop_inside_burst = 0.0004;
    data.corrupt_inside_burst = 0.0004;
    link.set_noise(kSender, data);
    const Outcome o = [&] {
      if (!mode.crc) return round_trip(link, mode, file);
      // Lost answers: the first C, ACKs and NAKs early on. (A garbled answer
      // restarts the sender's 10 s just as the receiver's own 10 s run out;
      // which of the two then acts first is a race on any real line.)
      LinkNoise replies;
      replies.drop_at = {0, 3, 5, 11, 17};
      link.set_noise(kReceiver, replies);
      return round_trip(link, mode, file);
    }();
    EXPECT_EQ(o.sent, TransferResult::kSuccessful);
    EXPECT_EQ(o.received, TransferResult::kSuccessful);
    EXPECT_TRUE(o.file == padded(file, static_cast<std::size_t>(mode.block)));
    // The noise did hit, and the engines did retry.
    EXPECT_GT(link.lost() + link.changed(), 3u);
    EXPECT_FALSE(o.receiver_reports.empty());
    EXPECT_FALSE(o.sender_reports.empty());
  }
}

}  // namespace
