// The receiver against scripted senders on a virtual clock.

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

// Byte i is (7i + seed) modulo 256, so pattern(n, 1) begins 1, 8, 15. The values repeat only after
// 256 bytes, and a different seed (modulo 256) changes every byte, so a block lost, swapped or
// written twice shows in the output. A shorter pattern is the beginning of a longer one with the
// same seed.
Bytes pattern(std::size_t n, int seed = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return b;
}

TransferResult receive(ScriptedLink& link, MemoryOutput& out) { return link.receive(out); }

// What every result must leave behind: its message as the last report, and
// the cancel sequence on the line exactly for the results that send it.
void expect_ending(const ScriptedLink& link, TransferResult r) {
  // Leaves the helper at once when there is no report, as back() on an empty vector is undefined.
  ASSERT_FALSE(link.reports.empty());
  EXPECT_EQ(link.reports.back().message, transfer_message(r));
  const bool cancels = r == TransferResult::kSenderCancelled ||
                       r == TransferResult::kUserCancelled ||
                       r == TransferResult::kWriteError || r == TransferResult::kOutOfSequence;
  // Compared as equal, not merely expected, so a cancel sequence sent after any other result fails
  // as well as a missing one.
  EXPECT_EQ(ends_with(link.sent, cancel_sequence()), cancels);
}

// The two ACKs in the expected output answer the block and the EOT. The C goes out at 1000 ms, the
// moment the scripted block arrives.
TEST(XmodemReceive, FirstCAnsweredWithSohIsACrcTransfer) {
  ScriptedLink link;
  link.at(1000).send(make_block(1, pattern(128), 128, true)).send(kEot);
  MemoryOutput out;
  EXPECT_EQ(receive(link, out), TransferResult::kSuccessful);
  EXPECT_EQ(out.bytes, pattern(128));
  EXPECT_EQ(link.sent, (Bytes{'C', kAck, kAck}));
  EXPECT_EQ(link.sent_at.front(), 1000);  // after a second of quiet
  expect_ending(link, TransferResult::kSuccessful);
}

TEST(XmodemReceive, SenderIgnoringTenCsGetsAChecksumTransfer) {
  ScriptedLink link;
  // Ten Cs, 3 s apart from 1 s on; the NAK goes out at 31 s.
  link.at(31500).send(make_block(1, pattern(128), 128, false)).send(kEot);
  MemoryOutput out;
  EXPECT_EQ(receive(link, out), TransferResult::kSuccessful);
  EXPECT_EQ(out.bytes, pattern(128));
  Bytes want(10, 'C');
  want.insert(want.end(), {kNak, kAck, kAck});
  EXPECT_EQ(link.sent, want);
  // Index 9 is the tenth C, at 1000 + 9 * 3000 = 28000 ms. Index 10 is the first NAK, one more 3 s
  // wait later, and it switches the transfer to checksums.
  EXPECT_EQ(link.sent_at[9], 28000);
  EXPECT_EQ(link.sent_at[10], 31000);
  const auto m = link.messages();
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.front(), "Timed out waiting for SOH");  // the fall-back, in passing
}

TEST(XmodemReceive, ReportsCountsAfterEveryWrittenBlock) {
  ScriptedLink link;
  link.at(1000)
      .send(make_block(1, pattern(128), 128, true))
      .send(make_block(2, pattern(1024), 1024, true))
      .send(kEot);
  MemoryOutput out;
  EXPECT_EQ(receive(link, out), TransferResult::kSuccessful);
  // Four reports: one at the start with zero counts and an empty message, one for each of the two
  // blocks, and the closing one.
  ASSERT_EQ(link.reports.size(), 4u);
  EXPECT_EQ(link.reports[0].blocks, 0);
  EXPECT_EQ(link.reports[0].bytes, 0);
  EXPECT_TRUE(link.reports[0].has_message);
  EXPECT_EQ(link.reports[0].message, "");
  EXPECT_EQ(link.reports[1].blocks, 1);
  EXPECT_EQ(link.reports[1].bytes, 128);
  EXPECT_FALSE(link.reports[1].has_message);
  EXPECT_EQ(link.reports[2].blocks, 2);
  // The count is a running total over blocks of mixed size: 128 + 1024 = 1152.
  EXPECT_EQ(link.reports[2].bytes, 1152);
  // The closing report carries only the message; -1 stands in both counts in place of a number.
  EXPECT_EQ(link.reports[3].blocks, -1);
  EXPECT_EQ(link.reports[3].bytes, -1);
  EXPECT_EQ(link.reports[3].message, "Transmission Successful");
}

// The block size may change within a transfer, since each header byte names its own: STX for 1024,
// SOH for 128. The file of 1280 bytes arrives as 1024 + 128 + 128 and must come out with no gap or
// padding between the pieces.
TEST(XmodemReceive, WritesEachBlockInItsOwnSize) {
  Bytes file = pattern(1024 + 128 + 128, 3);
  ScriptedLink link;
  link.at(1000)
      .send(make_block(1, Bytes(file.begin(), file.begin() + 1024), 1024, true))
      .send(make_block(2, Bytes(file.begin() + 1024, file.begin() + 1152), 128, true))
      .send(make_block(3, Bytes(file.begin() + 1152, file.end()), 128, true))
      .send(kEot);
  MemoryOutput out;
  EXPECT_EQ(receive(link, out), TransferResult::kSuccessful);
  EXPECT_EQ(out.bytes, file);
}

// XModem carries no file length, so the receiver cannot tell padding from data. The 44 bytes come
// out as 128, the last 84 of them 0x1A.
TEST(XmodemReceive, KeepsThePaddingOfTheLastBlock) {
  ScriptedLink link;
  link.at(1000).send(make_block(1, pattern(44), 128, true)).send(kEot);
  MemoryOutput out;
  EXPECT_EQ(receive(link, out), TransferResult::kSuccessful);
  EXPECT_EQ(out.bytes, padded(pattern(44), 128));
}

// A sender repeats a block when it missed the ACK. The repeat must be acknowledged, or the sender
// would stay on it, but not written. The four ACKs answer block 1 twice, block 2 and the EOT.
TEST(XmodemReceive, RepeatedBlockIsAcknowledgedAndWrittenOnce) {
  ScriptedLink link;
  link.at(1000)
      .send(make_block(1, pattern(128, 1), 128, true))
      .send(make_block(1, pattern(128, 1), 128, true))
      .send(make_block(2, pattern(128, 2), 128, true))
      .send(kEot);
  MemoryOutput out;
  EXPECT_EQ(receive(link, out), TransferResult::kSuccessful);
  Bytes want = pattern(128, 1);
  const Bytes second = pattern(128, 2);
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(out.bytes, want);
  EXPECT_EQ(link.sent, (Bytes{'C', kAck, kAck, kAck, kAck}));
}

TEST(XmodemReceive, BlockNumbersWrapFrom255To0) {
  ScriptedLink link;
  link.at(1000);
  Bytes want;
  // The number on the line is i modulo 256: block 255 is followed by 0 for i = 256 and by 1 for i
  // = 257. A receiver that compared without wrapping would end the transfer as out of sequence at
  // i = 256.
  for (int i = 1; i <= 257; ++i) {
    const Bytes d = pattern(128, i);
    want.insert(want.end(), d.begin(), d.end());
    link.send(make_block(static_cast<std::uint8_t>(i), d, 128, true));
  }
  link.send(kEot);
  MemoryOutput out;
  EXPECT_EQ(receive(link, out), TransferResult::kSuccessful);
  EXPECT_EQ(out.bytes, want);
}

// Each stray byte where a header is due draws a further ACK, the prompt that follows a good block.
// That makes five: one for the block, three for x, y and z, and one for the EOT. The transfer
// still succeeds because the tries are not used up; ten strays would end it.
TEST(XmodemReceive, StrayBytesBetweenBlocksCostATryEachAndReprompt) {
  ScriptedLink link;
  link.at(1000).send(make_block(1, pattern(128), 128, true)).send({'x', 'y', 'z'}).send(kEot);
  MemoryOutput out;
  EXPECT_EQ(receive(link, out), TransferResult::kSuccessful);
  EXPECT_EQ(link.sent, (Bytes{'C', kAck, kAck, kAck, kAck, kAck}));
}

TEST(XmodemReceive, PurgeWaitsForASecondOfQuietBeforeTheFirstC) {
  ScriptedLink link;
  link.at(0).send('a').at(500).send('b').at(1400).send('c');
  link.at(2600).send(make_block(1, pattern(128), 128, true)).send(kEot);
  MemoryOutput out;
  EXPECT_EQ(receive(link, out), TransferResult::kSuccessful);
  // Each byte starts the second of quiet anew, so the last one, at 1400 ms, puts the first C at
  // 1400 + 1000 = 2400 ms.
  EXPECT_EQ(link.sent_at.front(), 2400);
}

TEST(XmodemReceive, EotIsAcknowledgedAtOnce) {
  ScriptedLink link;
  link.at(1000).send(make_block(1, pattern(128), 128, true)).at(5000).send(kEot);
  MemoryOutput out;
  EXPECT_EQ(receive(link, out), TransferResult::kSuccessful);
  EXPECT_EQ(link.sent.back(), kAck);
  EXPECT_EQ(link.sent_at.back(), 5000);
  // The clock stands where the EOT arrived, so the receiver neither purges before the ACK nor
  // lingers after it.
  EXPECT_EQ(link.now_ms(), 5000);
}

// Transfers that end with a result other than success.
struct EndingCase {
  const char* name;
  std::function<void(ScriptedLink&)> script;
  TransferResult result;
  std::size_t written;   // bytes in the output
  std::int64_t ends_at;  // virtual ms; -1 to skip
  // The largest size_t, in effect no limit; a smaller value makes the output run full.
  std::size_t capacity = static_cast<std::size_t>(-1);
};

TEST(XmodemReceive, EveryEndingResult) {
  const Bytes b1 = make_block(1, pattern(128), 128, true);
  // Without a reply the end comes at 1000 ms of quiet + 10 Cs * 3 s + 10 NAKs * 10 s = 131000 ms.
  // After one CAN the receiver waits 2 s for a second: at 2999 ms it still counts, at 3001 ms the
  // transfer has already ended at 3000. A write error keeps the part that fitted, here 100 of 128
  // bytes, while a block broken off by the order to end leaves nothing in the file.
  const EndingCase cases[] = {
      {"no reply at all: 30 s of Cs, 100 s of NAKs", [](ScriptedLink&) {},
       TransferResult::kHeaderTimeout, 0, 1000 + 30000 + 100000},
      {"single CAN instead of a header",
       [](ScriptedLink& l) { l.at(1000).send(kCan); }, TransferResult::kBadHeaderChar, 0, 3000},
      {"CAN followed by another byte",
       [](ScriptedLink& l) { l.at(1000).send({kCan, 'x'}); }, TransferResult::kBadHeaderChar, 0,
       1000},
      {"second CAN too late",
       [](ScriptedLink& l) { l.at(1000).send(kCan).at(3001).send(kCan); },
       TransferResult::kBadHeaderChar, 0, 3000},
      {"two CANs within 2 s",
       [](ScriptedLink& l) { l.at(1000).send(kCan).at(2999).send(kCan); },
       TransferResult::kSenderCancelled, 0, 2999},
      {"two CANs after a good block",
       [&](ScriptedLink& l) { l.at(1000).send(b1).send({kCan, kCan}); },
       TransferResult::kSenderCancelled, 128, 1000},
      {"block two ahead of the expected one",
       [&](ScriptedLink& l) {
         // After block 1 the receiver accepts 2, or 1 again as a repeat. Number 3 means a block is
         // lost for good, so it ends the transfer instead of asking again.
         l.at(1000).send(b1).send(make_block(3, pattern(128), 128, true));
       },
       TransferResult::kOutOfSequence, 128, 1000},
      {"first block numbered 0",
       [](ScriptedLink& l) { l.at(1000).send(make_block(0, pattern(128), 128, true)); },
       TransferResult::kOutOfSequence, 0, 1000},
      {"ten stray bytes after a good block",
       [&](ScriptedLink& l) { l.at(1000).send(b1).send(Bytes(10, 'x')); },
       TransferResult::kHeaderTimeout, 128, 1000},
      {"silence after a good block: ten ACKs",
       [&](ScriptedLink& l) { l.at(1000).send(b1); }, TransferResult::kHeaderTimeout, 128,
       1000 + 100000},
      {"receive error on the first header",
       [](ScriptedLink& l) { l.at(1000).send_with_error(kSoh); },
       TransferResult::kCharacterError, 0, 1000},
      {"file cannot take the whole block", [&](ScriptedLink& l) { l.at(1000).send(b1); },
       TransferResult::kWriteError, 100, 1000, 100},
      {"line down at the first C", [](ScriptedLink& l) { l.line_down_after(0); },
       TransferResult::kNotOnline, 0, 1000},
      {"line down when the first block is acknowledged",
       [&](ScriptedLink& l) { l.at(1000).send(b1).send(kEot).line_down_after(1); },
       TransferResult::kNotOnline, 128, 1000},
      {"told to end after the first block", [&](ScriptedLink& l) { l.at(1000).send(b1).told_to_end(); },
       TransferResult::kUserCancelled, 128, 1000},
      {"told to end in the middle of a block",
       [&](ScriptedLink& l) { l.at(1000).send(Bytes(b1.begin(), b1.begin() + 50)).after(700).told_to_end(); },
       TransferResult::kUserCancelled, 0, 1700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new link and output for each case, so that no clock reading, report or byte carries over
    // from the case before.
    ScriptedLink link;
    c.script(link);
    MemoryOutput out(c.capacity);
    EXPECT_EQ(receive(link, out), c.result);
    EXPECT_EQ(out.bytes.size(), c.written);
    if (c.ends_at >= 0) {
      EXPECT_EQ(link.now_ms(), c.ends_at);
    }
    expect_ending(link, c.result);
  }
}

// The Cs and the NAKs each have ten tries of their own. The exact comparison also shows that
// nothing, not even a cancel sequence, follows the last NAK.
TEST(XmodemReceive, NoReplyPromptsTenCsThenTenNaks) {
  ScriptedLink link;
  MemoryOutput out;
  EXPECT_EQ(receive(link, out), TransferResult::kHeaderTimeout);
  Bytes want(10, 'C');
  want.insert(want.end(), 10, kNak);
  EXPECT_EQ(link.sent, want);
}

// The order comes at 300 ms, inside the opening second of quiet. The receiver must not sit out the
// purge or send its C first: the line carries just the eight CANs and eight backspaces.
TEST(XmodemReceive, ToldToEndBeforeTheFirstPromptSendsOnlyTheCancelAtOnce) {
  ScriptedLink link;
  link.at(300).told_to_end();
  MemoryOutput out;
  EXPECT_EQ(receive(link, out), TransferResult::kUserCancelled);
  EXPECT_EQ(link.sent, cancel_sequence());
  EXPECT_EQ(link.sent_at.front(), 300);
}

// A block that fails on the way in is reported, the line is purged until a
// second of quiet, and a NAK asks for it again.
struct BadBlockCase {
  const char* name;
  // Also settles when the block is sent: a checksum block has to wait until the ten Cs have gone
  // unanswered.
  bool crc;
  // Gets the correct block and returns what goes on the line in its place.
  std::function<Bytes(const Bytes& good)> mangle;
  bool error_flag_at_end = false;  // last byte of the mangled block carries the error flag
  const char* report;
  // Virtual ms at which the NAK for the bad block is due.
  std::int64_t nak_at;
};

TEST(XmodemReceive, BadBlocksAreReportedPurgedAndAskedForAgain) {
  // Keeps the first n bytes. The inner lambda copies n, since it runs after cut has returned.
  auto cut = [](std::size_t n) { return [n](const Bytes& g) { return Bytes(g.begin(), g.begin() + n); }; };
  // Inverts one bit of byte i of the whole block. Bytes 0 to 2 are the header, number and
  // complement, the data starts at 3, and the trailer at 3 + 128: the checksum, or the CRC with
  // its high byte first.
  auto flip = [](std::size_t i) {
    return [i](const Bytes& g) {
      Bytes b = g;
      b[i] ^= 0x40;
      return b;
    };
  };
  // A block cut short costs 2 s of waiting for the next byte and then 1 s of quiet, so one sent at
  // 1000 ms is asked for again at 4000. A complete but wrong block, or a receive error, is noticed
  // at once and costs the quiet second alone: 2000. The checksum cases start at 31000 and give
  // 34000 and 32000 in the same way.
  const BadBlockCase cases[] = {
      {"header only", true, cut(1), false, "Timed out waiting for data - line 432", 4000},
      {"no complement", true, cut(2), false, "Timed out waiting for data - line 444", 4000},
      {"data cut short", true, cut(3 + 60), false, "Timed out waiting for data - line 469", 4000},
      {"no CRC", true, cut(3 + 128), false, "Timed out waiting for data - line 487", 4000},
      {"half a CRC", true, cut(3 + 129), false, "Timed out waiting for data", 4000},
      {"no checksum", false, cut(3 + 128), false, "Timed out waiting for data", 34000},
      {"complement wrong", true, flip(2), false, "Block mismatch in packet header", 2000},
      {"data changed", true, flip(50), false, "CRC is incorrect", 2000},
      {"CRC low byte wrong", true, flip(3 + 129), false, "CRC is incorrect", 2000},
      {"checksum wrong", false, flip(3 + 128), false, "Checksum is incorrect", 32000},
      {"receive error in the data", true, cut(3 + 10), true, "Received character error", 2000},
  };
  const Bytes data = pattern(128, 9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLink link;
    const std::int64_t start = c.crc ? 1000 : 31000;  // checksum: after the ten Cs
    Bytes bad = c.mangle(make_block(1, data, 128, c.crc));
    link.at(start);
    // The last byte is taken off the block and sent by itself, because the error flag belongs to a
    // single byte.
    if (c.error_flag_at_end) {
      const std::uint8_t last = bad.back();
      bad.pop_back();
      link.send(bad).send_with_error(last);
    } else {
      link.send(bad);
    }
    // Half a second after the NAK is due. Sent earlier, the good copy would fall into the purge
    // and be thrown away with the rest of the bad block.
    link.at(c.nak_at + 500).send(make_block(1, data, 128, c.crc)).send(kEot);
    MemoryOutput out;
    EXPECT_EQ(receive(link, out), TransferResult::kSuccessful);
    EXPECT_EQ(out.bytes, data);
    const auto m = link.messages();
    // The whole message must match, so the plain "Timed out waiting for data" is not satisfied by
    // one that names a line.
    EXPECT_NE(std::find(m.begin(), m.end(), std::string(c.report)), m.end());
    // The prompt after the bad block is a NAK, sent once the line went quiet.
    const auto nak = std::find(link.sent.rbegin(), link.sent.rend(), kNak);
    ASSERT_NE(nak, link.sent.rend());
    // Turns the reverse iterator into an index from the front. With C, NAK, ACK, ACK sent, rend()
    // - nak is 2 and i is 1. The search runs from the back because a checksum transfer has an
    // earlier NAK, the one that ended the Cs.
    const std::size_t i = static_cast<std::size_t>(link.sent.rend() - nak) - 1;
    EXPECT_EQ(link.sent_at[i], c.nak_at);
    EXPECT_EQ(link.sent.back(), kAck);
  }
}

}  // namespace

namespace {

// Runs of bytes that have arrived (the host's ring) change nothing the far
// end or the file sees: the same answers at the same times, the same
// reports, the same file, with time-outs and bad blocks among them.
TEST(XmodemReceive, TakingArrivedBytesAsRunsChangesNothing) {
  using Script = std::function<void(ScriptedLink&)>;
  // Block 2 with one data bit inverted after its CRC was worked out. Header and length stay right,
  // so only the CRC check can refuse it.
  const Bytes bad_crc = [] {
    Bytes b = make_block(2, pattern(1024, 5), 1024, true);
    b[500] ^= 1;
    return b;
  }();
  // Each script is played twice, so it must build its input from nothing but the link it is given.
  // The outcome of a script is not stated here; the two links only have to agree on it.
  const std::vector<std::pair<const char*, Script>> scripts = {
      {"good blocks of both sizes",
       [](ScriptedLink& l) {
         l.at(1000).send(make_block(1, pattern(128), 128, true)).send(make_block(2, pattern(1024), 1024, true)).send(kEot);
       }},
      {"a bad CRC, then the block again",
       [&](ScriptedLink& l) {
         l.at(1000).send(make_block(1, pattern(1024), 1024, true)).send(bad_crc);
         // The pause lets the receiver's second of quiet pass and its NAK go out before the block
         // comes again.
         l.after(3000).send(make_block(2, pattern(1024, 5), 1024, true)).send(kEot);
       }},
      {"a body that stops half way",
       [](ScriptedLink& l) {
         // The body arrives in pieces of 600 and 100 bytes with a pause between them, so a run
         // ends inside the block, and the longer pause then leaves it unfinished.
         const Bytes b = make_block(1, pattern(1024), 1024, true);
         l.at(1000).send(Bytes(b.begin(), b.begin() + 600));
         l.after(1500).send(Bytes(b.begin() + 600, b.begin() + 700));
         l.after(2500).send(b).send(kEot);
       }},
      {"a receive error inside a body",
       [](ScriptedLink& l) {
         const Bytes b = make_block(1, pattern(128), 128, true);
         // The flagged byte lies in the middle of bytes that arrive together, so a run must not
         // carry the receiver past the error.
         l.at(1000).send(Bytes(b.begin(), b.begin() + 40)).send_with_error(b[40]);
         l.send(Bytes(b.begin() + 41, b.end())).send(kEot);
       }},
      {"checksum blocks",
       [](ScriptedLink& l) {
         // Sent at 31000 ms, when the ten Cs have run out and the first NAK asks for checksums.
         // The second block holds 100 bytes of data and 28 of padding.
         l.at(31000).send(make_block(1, pattern(128), 128, false)).send(make_block(2, pattern(100), 128, false)).send(kEot);
       }},
  };
  for (const auto& [name, script] : scripts) {
    SCOPED_TRACE(name);
    ScriptedLink bytewise, runs;
    // The same script goes to both links; bytewise() makes this one hand over its input a byte at
    // a time, as the reference.
    script(bytewise.bytewise());
    script(runs);
    MemoryOutput out_bytewise, out_runs;
    const TransferResult r_bytewise = receive(bytewise, out_bytewise);
    const TransferResult r_runs = receive(runs, out_runs);
    EXPECT_EQ(r_runs, r_bytewise);
    EXPECT_EQ(runs.sent, bytewise.sent);
    // Times are compared as well as bytes, since a run taken too early or too late could leave the
    // answers alike but move a deadline.
    EXPECT_EQ(runs.sent_at, bytewise.sent_at);
    EXPECT_EQ(runs.messages(), bytewise.messages());
    EXPECT_EQ(runs.now_ms(), bytewise.now_ms());
    EXPECT_EQ(out_runs.bytes, out_bytewise.bytes);
    // Guards the test itself: if both links took single bytes, everything above would agree
    // without a run ever having been tried.
    EXPECT_LT(runs.inputs, bytewise.inputs) << "the runs were taken";
  }
}

}  // namespace
