// The sender against scripted receivers on a virtual clock.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "xfer/frames.h"
#include "xfer/memory_streams.h"
#include "xfer/scripted_link.h"
#include "xfer/xmodem.h"

namespace {

using namespace xfer;
using namespace xfer_test;

// Since 13 is odd, the values repeat only after 256 bytes, so neighbouring 128-byte blocks differ
// and a swapped or repeated one shows. With seed 0, byte 2 is 26, the padding value 0x1A, so file
// data can look like padding.
Bytes pattern(std::size_t n, int seed = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + seed);
  return b;
}

// A link carries one transfer: its clock, script and records are not reset afterwards, so each
// case builds a new one.
TransferResult send(ScriptedLink& link, std::int16_t block_size, MemoryInput& in) {
  return link.send_file(block_size, in);
}

// Keeps the order of sending and counts every copy, so a block sent three times appears three
// times. The retry tests rely on this.
std::vector<Frame> blocks_of(const std::vector<Frame>& frames) {
  std::vector<Frame> b;
  for (const auto& f : frames)
    if (f.kind == Frame::kBlock) b.push_back(f);
  return b;
}

// The last report must carry the text of the result. The cancel check is an equality, so passing
// false also demands that the sent bytes do not end in the cancel sequence. A failed ASSERT leaves
// only this helper, not the calling test.
void expect_ending(const ScriptedLink& link, TransferResult r, bool cancels) {
  ASSERT_FALSE(link.reports.empty());
  EXPECT_EQ(link.reports.back().message, transfer_message(r));
  EXPECT_EQ(ends_with(link.sent, cancel_sequence()), cancels);
}

TEST(XmodemSend, TheReceiversStartCharacterChoosesCrcOrChecksum) {
  for (const bool crc : {true, false}) {
    SCOPED_TRACE(crc ? "C" : "NAK");
    ScriptedLink link;
    // The first second is the sender's startup purge, and a byte due at exactly 1000 falls just
    // after it. The three bytes are the start character, the answer to the only block and the
    // answer to the EOT. All are due at once, but the link hands over only as many as the engine
    // takes and keeps the rest queued.
    link.at(1000).send({crc ? kCrcRequest : kNak, kAck, kAck});
    MemoryInput in(pattern(100));
    EXPECT_EQ(send(link, 128, in), TransferResult::kSuccessful);
    // Header, number, complement, 128 bytes, then two trailer bytes or one.
    const std::size_t trailer = crc ? 2 : 1;
    // The final 1 is the EOT, which makes 134 bytes with a CRC and 133 with a checksum.
    ASSERT_EQ(link.sent.size(), 3 + 128 + trailer + 1);
    const Bytes data = padded(pattern(100), 128);
    if (crc) {
      // The check value covers the padded data only, not the three header bytes. It starts at
      // index 3 + 128 = 131, and a CRC goes out high byte first.
      const std::uint16_t c = crc_of(data.data(), data.size());
      EXPECT_EQ(link.sent[131], c >> 8);
      EXPECT_EQ(link.sent[132], c & 0xFF);
    } else {
      EXPECT_EQ(link.sent[131], sum_of(data.data(), data.size()));
    }
    EXPECT_EQ(link.sent.back(), kEot);
    const auto frames = decode_sent(link.sent, crc);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].trailer_ok);
    EXPECT_EQ(frames[0].data, data);
    expect_ending(link, TransferResult::kSuccessful, false);
  }
}

TEST(XmodemSend, OnlyExactly1024SelectsOneKBlocks) {
  struct Case {
    std::int16_t requested;
    std::uint8_t header;
  };
  // Near misses such as 1023, and zero or negative requests, fall back to 128-byte blocks instead
  // of being refused or rounded.
  for (const Case c : {Case{1024, kStx}, Case{128, kSoh}, Case{0, kSoh}, Case{1023, kSoh},
                       Case{512, kSoh}, Case{-1, kSoh}}) {
    SCOPED_TRACE(c.requested);
    ScriptedLink link;
    // A NAK start still gets 1K blocks when they were asked for.
    link.at(1000).send({kNak, kAck, kAck});
    MemoryInput in(pattern(10));
    EXPECT_EQ(send(link, c.requested, in), TransferResult::kSuccessful);
    const auto frames = decode_sent(link.sent, false);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(link.sent.front(), c.header);
    EXPECT_EQ(frames[0].data.size(), c.header == kStx ? 1024u : 128u);
  }
}

// The file goes out in whole blocks, the last one padded with 0x1A. A file
// whose length is a multiple of the block size ends with its last full block;
// an empty file is one block of padding.
TEST(XmodemSend, BlocksCarryTheFileAndNoBlockOfBarePadding) {
  struct Case {
    std::size_t size;
    std::int16_t block;
    int blocks;
  };
  const Case cases[] = {{0, 128, 1},   {1, 128, 1},    {127, 128, 1},   {128, 128, 1},
                        {129, 128, 2}, {256, 128, 2},  {300, 128, 3},   {0, 1024, 1},
                        {1023, 1024, 1}, {1024, 1024, 1}, {1025, 1024, 2}, {2048, 1024, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " in " + std::to_string(c.block));
    ScriptedLink link;
    // One ACK for each block and one more for the EOT: 300 bytes in blocks of 128 need three
    // blocks, hence four ACKs.
    link.at(1000).send(kCrcRequest).send(Bytes(static_cast<std::size_t>(c.blocks) + 1, kAck));
    const Bytes file = pattern(c.size, 5);
    MemoryInput in(file);
    EXPECT_EQ(send(link, c.block, in), TransferResult::kSuccessful);
    const auto frames = decode_sent(link.sent, true);
    const auto blocks = blocks_of(frames);
    ASSERT_EQ(blocks.size(), static_cast<std::size_t>(c.blocks));
    EXPECT_EQ(frames.back().kind, Frame::kEot);
    Bytes got;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      // Numbering starts at 1, not 0. No case here has more than three blocks, so the expected
      // number needs no wrap.
      EXPECT_EQ(blocks[i].number, i + 1);
      EXPECT_EQ(blocks[i].complement, 255 - (i + 1));
      EXPECT_TRUE(blocks[i].trailer_ok);
      got.insert(got.end(), blocks[i].data.begin(), blocks[i].data.end());
    }
    EXPECT_EQ(got, padded(file, static_cast<std::size_t>(c.block)));
    // Counts include the padding of the last block.
    const auto& last_count = link.reports[link.reports.size() - 2];
    // The very last report carries the result, so the final count is the one before it. For 300
    // bytes in blocks of 128 it reads 3 blocks and 384 bytes.
    EXPECT_EQ(last_count.blocks, c.blocks);
    EXPECT_EQ(last_count.bytes, c.blocks * c.block);
  }
}

TEST(XmodemSend, ThreeHundredBytesEndWith44BytesAnd84OfPadding) {
  ScriptedLink link;
  link.at(1000).send({kNak, kAck, kAck, kAck, kAck});
  const Bytes file = pattern(300);
  MemoryInput in(file);
  EXPECT_EQ(send(link, 128, in), TransferResult::kSuccessful);
  const auto blocks = blocks_of(decode_sent(link.sent, false));
  ASSERT_EQ(blocks.size(), 3u);
  // Two full blocks take bytes 0 to 255, so the third starts at offset 256 and holds 300 - 256 =
  // 44 file bytes, leaving 128 - 44 = 84 for padding.
  EXPECT_TRUE(std::equal(file.begin() + 256, file.end(), blocks[2].data.begin()));
  EXPECT_EQ(Bytes(blocks[2].data.begin() + 44, blocks[2].data.end()), Bytes(84, kPad));
}

TEST(XmodemSend, BlockNumbersWrapFrom255To0) {
  ScriptedLink link;
  // 257 blocks and the EOT take 258 ACKs.
  link.at(1000).send(kCrcRequest).send(Bytes(258, kAck));
  MemoryInput in(pattern(257 * 128));
  EXPECT_EQ(send(link, 128, in), TransferResult::kSuccessful);
  const auto blocks = blocks_of(decode_sent(link.sent, true));
  ASSERT_EQ(blocks.size(), 257u);
  // Index i carries the low byte of i + 1: index 254 gives 255, index 255 gives 256, which wraps
  // to 0 with complement 255, and index 256 gives 1 again. Zero is reached only by wrapping.
  EXPECT_EQ(blocks[254].number, 255);
  EXPECT_EQ(blocks[255].number, 0);
  EXPECT_EQ(blocks[255].complement, 255);
  EXPECT_EQ(blocks[256].number, 1);
}

TEST(XmodemSend, StartupNoiseIsPurgedAndStrayStartBytesAreSkipped) {
  ScriptedLink link;
  // The early C falls into the purge; then a CAN with another byte after it,
  // and noise, before the real start.
  link.at(0).send(kCrcRequest).at(1500).send({kCan, 'x', kCan, kNak, kAck, kAck});
  MemoryInput in(pattern(10));
  EXPECT_EQ(send(link, 128, in), TransferResult::kSuccessful);
  // Decoded with one-byte trailers, because the NAK and not the purged C must have chosen the
  // mode. The two CANs do not cancel, since another byte stands between them.
  EXPECT_EQ(decode_sent(link.sent, false).size(), 2u);  // checksum block and EOT
}

// Ten NAKs are the most a block survives; the eleventh ends the transfer, as the table of endings
// shows. Were the count carried over, the first NAK for the second block would already be one too
// many.
TEST(XmodemSend, TenNaksThenAnAckGoOnWithAFreshCountForTheNextBlock) {
  ScriptedLink link;
  link.at(1000).send(kCrcRequest).send(Bytes(10, kNak)).send(kAck).send(Bytes(10, kNak)).send(
      {kAck, kAck});
  MemoryInput in(pattern(200));
  EXPECT_EQ(send(link, 128, in), TransferResult::kSuccessful);
  const auto blocks = blocks_of(decode_sent(link.sent, true));
  // Each block goes out once and then again for each of its ten NAKs, so indexes 0 to 10 are block
  // 1 and 11 to 21 are block 2.
  ASSERT_EQ(blocks.size(), 22u);
  EXPECT_EQ(blocks[10].number, 1);
  EXPECT_EQ(blocks[11].number, 2);
  const auto m = link.messages();
  EXPECT_EQ(std::count(m.begin(), m.end(), "Block NAK Received"), 20);
}

TEST(XmodemSend, SilenceResendsTheBlockEveryTenSeconds) {
  ScriptedLink link;
  // The block leaves at 1000 and is sent again at 11000 and 21000. The ACK at 21500 comes before
  // the next deadline at 31000, which gives three copies and two timeouts. The second ACK answers
  // the EOT.
  link.at(1000).send(kCrcRequest).at(21500).send({kAck, kAck});
  MemoryInput in(pattern(5));
  EXPECT_EQ(send(link, 128, in), TransferResult::kSuccessful);
  EXPECT_EQ(blocks_of(decode_sent(link.sent, true)).size(), 3u);
  const auto m = link.messages();
  EXPECT_EQ(std::count(m.begin(), m.end(), "Timed out waiting for data pack ACK"), 2);
}

TEST(XmodemSend, NoiseWhileWaitingForTheAckRestartsTheWait) {
  ScriptedLink link;
  // The wait that began at 1000 would run out at 11000. The stray byte at 10000 moves the deadline
  // to 20000, so the ACK at 19500 is in time. Without the restart the block would go out a second
  // time.
  link.at(1000).send(kCrcRequest).at(10000).send('x').at(19500).send({kAck, kAck});
  MemoryInput in(pattern(5));
  EXPECT_EQ(send(link, 128, in), TransferResult::kSuccessful);
  EXPECT_EQ(blocks_of(decode_sent(link.sent, true)).size(), 1u);
}

TEST(XmodemSend, ReceiveErrorWhileWaitingIsReportedAndTheWaitGoesOn) {
  ScriptedLink link;
  // The flagged ACK must not count as an answer. The two clean ones after it settle the block and
  // the EOT.
  link.at(1000).send(kCrcRequest).send_with_error(kAck).send({kAck, kAck});
  MemoryInput in(pattern(5));
  EXPECT_EQ(send(link, 128, in), TransferResult::kSuccessful);
  EXPECT_EQ(blocks_of(decode_sent(link.sent, true)).size(), 1u);
  const auto m = link.messages();
  EXPECT_EQ(std::count(m.begin(), m.end(), "Received character error"), 1);
}

TEST(XmodemSend, SingleCanBeforeTheAckDoesNotCancel) {
  ScriptedLink link;
  // Cancelling takes two CANs in a row; the ACK right behind this one is taken as the block's
  // normal answer.
  link.at(1000).send({kCrcRequest, kCan, kAck, kAck});
  MemoryInput in(pattern(5));
  EXPECT_EQ(send(link, 128, in), TransferResult::kSuccessful);
}

TEST(XmodemSend, EotIsRepeatedUntilAClearAck) {
  ScriptedLink link;
  link.at(1000).send({kCrcRequest, kAck, kNak, 'x'}).send_with_error(kAck).send(kAck);
  MemoryInput in(pattern(5));
  EXPECT_EQ(send(link, 128, in), TransferResult::kSuccessful);
  const auto frames = decode_sent(link.sent, true);
  // One block and four EOTs: the first, then one more each for the NAK, the stray byte and the ACK
  // with the error flag. Unlike in the wait for a block's ACK, a stray byte here brings a resend.
  ASSERT_EQ(frames.size(), 5u);
  for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(frames[i].kind, Frame::kEot);
  EXPECT_EQ(link.reports.back().message, "Transmission Successful");
}

TEST(XmodemSend, WaitsForTheLineToDrainOnceBeforeTheEot) {
  ScriptedLink link;
  link.at(1000).send({kCrcRequest, kAck, kAck, kAck});
  MemoryInput in(pattern(200));
  EXPECT_EQ(send(link, 128, in), TransferResult::kSuccessful);
  ASSERT_EQ(link.wait_sent_at.size(), 1u);
  // When the drain is asked for, everything but the single EOT byte has been given to the line:
  // two blocks of 133 bytes, so 266 of 267.
  EXPECT_EQ(link.wait_sent_at[0].sent_before, link.sent.size() - 1);
}

// Rows fill the members by position, so one that sets read_fails_at must also spell out ends_at,
// as the read error row does with -1.
struct EndingCase {
  const char* name;
  std::function<void(ScriptedLink&)> script;
  TransferResult result;
  bool cancels;
  // Virtual milliseconds at which the transfer must be over; a negative value skips the check.
  std::int64_t ends_at = -1;
  // The default lies far beyond the test file, so reading it does not fail.
  std::size_t read_fails_at = static_cast<std::size_t>(-1);
};

// The same result can end with or without the cancel sequence: a start timeout sends it after a
// minute of silence but not after ten stray characters. A block gets its first send and ten
// retries of 10 s each, so silence ends it at 1000 + 11 * 10000 = 111000.
TEST(XmodemSend, EveryEndingResult) {
  const EndingCase cases[] = {
      {"two CANs at the start", [](ScriptedLink& l) { l.at(1000).send({kCan, kCan}); },
       TransferResult::kReceiverCancelled, true},
      {"ten stray characters at the start",
       [](ScriptedLink& l) { l.at(1000).send(Bytes(10, 'x')); }, TransferResult::kStartTimeout,
       false, 1000},
      {"a minute of silence at the start", [](ScriptedLink&) {}, TransferResult::kStartTimeout,
       true, 1000 + 60000},
      {"receive error at the start", [](ScriptedLink& l) { l.at(1000).send_with_error('C'); },
       TransferResult::kCharacterError, true},
      {"eleven NAKs", [](ScriptedLink& l) { l.at(1000).send(kCrcRequest).send(Bytes(11, kNak)); },
       TransferResult::kAckTimeout, true},
      {"no answer to eleven sends", [](ScriptedLink& l) { l.at(1000).send(kCrcRequest); },
       TransferResult::kAckTimeout, true, 1000 + 11 * 10000},
      {"two CANs while waiting for the ACK",
       [](ScriptedLink& l) { l.at(1000).send({kCrcRequest, kCan, kCan}); },
       TransferResult::kReceiverCancelled, true},
      {"EOT never answered",
       [](ScriptedLink& l) { l.at(1000).send({kCrcRequest, kAck, kAck, kAck}); },
       TransferResult::kFinalAckTimeout, false, 1000 + 60000},
      {"read error in the second block",
       [](ScriptedLink& l) { l.at(1000).send({kCrcRequest, kAck}); }, TransferResult::kReadError,
       true, -1, 200},
      {"told to end while a block waits for its answer",
       [](ScriptedLink& l) { l.at(1000).send(kCrcRequest).after(400).told_to_end(); },
       TransferResult::kUserCancelled, true, 1400},
      {"told to end while the EOT waits",
       [](ScriptedLink& l) { l.at(1000).send({kCrcRequest, kAck, kAck, kAck}).after(50).told_to_end(); },
       TransferResult::kUserCancelled, true, 1050},
      {"line down in a block",
       [](ScriptedLink& l) { l.at(1000).send(kCrcRequest).line_down_after(40); },
       TransferResult::kNotOnline, false},
      {"line down at the EOT",
       [](ScriptedLink& l) {
         // The three blocks fill 3 * 133 = 399 bytes, so the EOT is the first byte the line
         // refuses.
         l.at(1000).send({kCrcRequest, kAck, kAck, kAck}).line_down_after(3 * (3 + 128 + 2));
       },
       TransferResult::kNotOnline, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLink link;
    c.script(link);
    // 300 bytes make three blocks, which is why scripts that reach the EOT hold three ACKs. A read
    // failing at 200 falls within the second block, bytes 128 to 255.
    MemoryInput in(pattern(300), c.read_fails_at);
    EXPECT_EQ(send(link, 128, in), c.result);
    if (c.ends_at >= 0) {
      EXPECT_EQ(link.now_ms(), c.ends_at);
    }
    expect_ending(link, c.result, c.cancels);
  }
}

}  // namespace

namespace {

// Every block leaves as one run, a retry too, and a line that goes down in
// the middle of one ends the transfer without the cancel.
TEST(XmodemSend, EachBlockLeavesAsOneRun) {
  struct Case {
    const char* name;
    std::int16_t block;
    std::vector<std::uint8_t> answers;
    std::size_t line_down_after;
    TransferResult result;
    // Sizes as the engine hands them over, before the line refuses anything, so a block cut short
    // still counts in full.
    std::vector<std::size_t> runs;
  };
  // A 1K block with CRC is 3 + 1024 + 2 = 1029 bytes, a short one with a checksum 3 + 128 + 1 =
  // 132, and the closing 1 is the EOT. In the second row the first NAK starts the transfer and the
  // next forces a retry, so 600 bytes make five blocks and six runs.
  const Case cases[] = {
      {"1K with CRC", 1024, {kCrcRequest, kAck, kAck, kAck}, static_cast<std::size_t>(-1),
       TransferResult::kSuccessful, {1029, 1029, 1}},
      {"128 with checksums and a NAK", 128, {kNak, kNak, kAck, kAck, kAck, kAck, kAck, kAck},
       static_cast<std::size_t>(-1), TransferResult::kSuccessful, {132, 132, 132, 132, 132, 132, 1}},
      {"the line goes down in the second block", 1024, {kCrcRequest, kAck, kAck}, 1500, TransferResult::kNotOnline,
       {1029, 1029}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLink link;
    link.at(1000).send(c.answers);
    link.line_down_after(c.line_down_after);
    MemoryInput in(pattern(c.block == 1024 ? 1500 : 600));
    EXPECT_EQ(send(link, c.block, in), c.result);
    EXPECT_EQ(link.runs, c.runs);
    // With the line down at 1500, only 471 bytes of the second block get through, though the runs
    // add up to 2058. Otherwise the limit is huge and the sum of the runs decides.
    EXPECT_EQ(link.sent.size(), std::min(c.line_down_after, [&] {
                std::size_t n = 0;
                for (std::size_t r : c.runs) n += r;
                return n;
              }()));
    EXPECT_FALSE(ends_with(link.sent, cancel_sequence()));
  }
}

}  // namespace
