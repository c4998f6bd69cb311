/*
 * Checks the probe that tells a UTF-8 terminal from an 8-bit one by the cursor column it reports.
 * A probe is started at a given time, then fed the caller's bytes, from which it takes the
 * terminal's answer and lets the rest through. Ticks end first the wait for a verdict and later
 * the watch for a late answer. Times are plain numbers passed in, so no test sleeps. A small model
 * of a terminal plays the real request through, which ties the request to the answers the probe
 * expects.
 */
#include "real/vmodem/charset_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::uint8_t* u8(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Returns only what this one read lets through to the host; bytes the probe keeps back show up in
// a later call's result or in a tick's.
std::string feed(CharsetProbe& p, const std::string& s, std::int64_t now) {
  std::string out;
  charset_probe_from_caller(p, u8(s), s.size(), now, out);
  return out;
}

// One line of a caller's terminal, enough to run the request through: a
// UTF-8 or an 8-bit terminal, with or without ANSI. It answers a
// cursor-position request as row 5.
struct Terminal {
  bool utf8 = false;
  bool ansi = false;
  std::string cells;
  std::size_t column = 0;  // from 0
  std::string answer;

  void draw(char c) {
    if (cells.size() <= column) cells.resize(column + 1, ' ');
    cells[column++] = c;
  }
  void take(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == '\r') {
        column = 0;
      } else if (b == 0x1B && ansi) {
        // The sequence ends at the first of these letters, so a request must reach take() with its
        // sequences whole. Only the cursor-position request has an effect; others are skipped
        // without drawing. A terminal without ANSI never gets here and draws the sequence's bytes
        // as text.
        std::size_t end = bytes.find_first_of("ABCDHJKmn", i);
        if (bytes.compare(i, end - i + 1, "\x1b[6n") == 0) answer = "\x1b[5;" + std::to_string(column + 1) + "R";
        i = end;
      } else if (utf8 && b >= 0x80) {
        // The lead byte gives the length. A zero-width space is three bytes and moves a UTF-8
        // terminal by no column, while an 8-bit terminal draws all three and moves by 3.
        const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (bytes.compare(i, length, "\u200B") != 0) draw('#');  // a zero-width space takes no column
        i += length - 1;
      } else {
        draw(static_cast<char>(b));
      }
    }
  }
};

// This terminal obeys no erase sequence, so the line can only end up blank if the request draws
// spaces over whatever became visible, including its own escape sequences where ANSI is missing.
TEST(CharsetProbe, EachKindOfTerminalGetsItsVerdictAndIsLeftBlank) {
  struct Case {
    bool utf8;
    bool ansi;
    CharsetVerdict verdict;
  };
  for (Case k : {Case{true, true, CharsetVerdict::utf8}, Case{false, true, CharsetVerdict::eight_bit},
                 Case{false, false, CharsetVerdict::no_answer}, Case{true, false, CharsetVerdict::no_answer}}) {
    Terminal t;
    t.utf8 = k.utf8;
    t.ansi = k.ansi;
    t.take(std::string(charset_probe_request()));
    EXPECT_EQ(t.cells.find_first_not_of(' '), std::string::npos) << "what the request drew stays: " << t.cells;
    EXPECT_EQ(t.column, 0u);

    CharsetProbe p;
    charset_probe_start(p, 0);
    std::string out = feed(p, t.answer, 40);
    // A terminal without ANSI leaves its answer empty, so the probe is still waiting and only the
    // time-out settles it.
    if (p.verdict == CharsetVerdict::waiting) charset_probe_tick(p, kCharsetProbeMs, out);
    EXPECT_EQ(p.verdict, k.verdict) << "utf8 " << k.utf8 << " ansi " << k.ansi;
    EXPECT_EQ(out, "");
  }
}

// The row plays no part: 5, 12 and 24 all give UTF-8 with column 1 or 2, while columns 4 and 80
// mean 8-bit. The last case cuts one answer into five reads, and the verdict must not come before
// the final R.
TEST(CharsetProbe, TheAnswersColumnDecides) {
  struct Case {
    std::vector<std::string> pieces;
    CharsetVerdict verdict;
  };
  for (const Case& k : std::vector<Case>{
           {{"\x1b[5;1R"}, CharsetVerdict::utf8},
           {{"\x1b[12;2R"}, CharsetVerdict::utf8},
           {{"\x1b[1;4R"}, CharsetVerdict::eight_bit},
           {{"\x1b[24;80R"}, CharsetVerdict::eight_bit},
           {{"\x1b", "[2", "4;", "1", "R"}, CharsetVerdict::utf8},
       }) {
    CharsetProbe p;
    charset_probe_start(p, 100);
    std::string out;
    for (const std::string& piece : k.pieces) {
      EXPECT_EQ(p.verdict, CharsetVerdict::waiting);
      out += feed(p, piece, 150);
    }
    EXPECT_EQ(p.verdict, k.verdict) << testing::PrintToString(k.pieces);
    EXPECT_EQ(out, "");
    // With the answer taken there is nothing left to watch for, so no timer remains.
    EXPECT_EQ(charset_probe_next_wakeup_ms(p), -1);
  }
}

TEST(CharsetProbe, WhatTheCallerTypesMeanwhileComesWithTheVerdictInOrder) {
  CharsetProbe p;
  charset_probe_start(p, 0);
  EXPECT_EQ(feed(p, "ab\x1b[A", 10), "") << "kept until the verdict";
  // This could still become an answer; the x of the next read shows it is not, and it goes to the
  // host in its place, before the c.
  EXPECT_EQ(feed(p, "\x1b[1;2", 20), "");
  EXPECT_EQ(feed(p, "x\x1b[3;1Rc", 30), "ab\x1b[A\x1b[1;2x" "c");
  EXPECT_EQ(p.verdict, CharsetVerdict::utf8);
  EXPECT_EQ(feed(p, "\x1b[B", 40), "\x1b[B") << "after the verdict, at once";
}

TEST(CharsetProbe, NoAnswerInTimeLeavesTheDoorsSettingAndALateAnswerIsStillTakenOut) {
  CharsetProbe p;
  charset_probe_start(p, 1000);
  EXPECT_EQ(feed(p, "G", 1200), "");
  EXPECT_EQ(charset_probe_next_wakeup_ms(p), 1000 + kCharsetProbeMs);
  std::string out;
  charset_probe_tick(p, 1000 + kCharsetProbeMs - 1, out);
  EXPECT_EQ(p.verdict, CharsetVerdict::waiting);
  charset_probe_tick(p, 1000 + kCharsetProbeMs, out);
  EXPECT_EQ(p.verdict, CharsetVerdict::no_answer);
  EXPECT_EQ(out, "G");

  // The u goes on at once, but the start of a possible answer is held even after the verdict, as
  // the rest may follow in the next read.
  EXPECT_EQ(feed(p, "u\x1b[5;", 2500), "u");
  EXPECT_EQ(charset_probe_next_wakeup_ms(p), 1000 + kCharsetProbeWatchMs) << "a held start waits for the watch";
  EXPECT_EQ(feed(p, "1Rest", 2600), "est");
  EXPECT_EQ(p.verdict, CharsetVerdict::no_answer) << "a late answer changes nothing";
  EXPECT_EQ(feed(p, "\x1b[5;1R", 2700), "\x1b[5;1R") << "one answer only";
}

// The watch must end, or a caller's bytes that look like the start of an answer would stay held.
// One millisecond before the end they still are; the tick at the end releases them, and a full
// answer afterwards passes as typed.
TEST(CharsetProbe, AfterTheWatchNothingIsTakenOut) {
  CharsetProbe p;
  charset_probe_start(p, 0);
  std::string out;
  charset_probe_tick(p, kCharsetProbeMs, out);
  EXPECT_EQ(feed(p, "\x1b[5", kCharsetProbeWatchMs - 1), "");
  charset_probe_tick(p, kCharsetProbeWatchMs, out);
  EXPECT_EQ(out, "\x1b[5");
  EXPECT_EQ(charset_probe_next_wakeup_ms(p), -1);
  EXPECT_EQ(feed(p, "\x1b[5;1R", kCharsetProbeWatchMs + 1), "\x1b[5;1R");
}

}  // namespace
