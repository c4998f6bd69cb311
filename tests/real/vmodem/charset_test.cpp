/*
 * Checks the translation between the host's code page 437 and a caller's UTF-8, in both
 * directions. Towards the caller each byte is turned into a character on its own and the line's
 * state stays as it is. From the caller a character may be split across reads, so the line holds
 * its unfinished start until the rest comes, the hold runs out or translating is switched off. One
 * table of drawn characters serves as the expected text one way and as the input the other way.
 */
#include "real/vmodem/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Code page 437 as a terminal of the field draws it, sixteen codes a row;
// the codes that stay controls on the caller's terminal are written as
// themselves (NUL, BEL, BS, TAB, LF, CR, ESC).
const std::vector<std::string> kDrawn = {
    std::string(1, '\0') + "☺☻♥♦♣♠\a\b\t\n♂♀\r♫☼",
    "►◄↕‼¶§▬↨↑↓→\x1b∟↔▲▼",
    " !\"#$%&'()*+,-./",
    "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO",
    "PQRSTUVWXYZ[\\]^_",
    "`abcdefghijklmno",
    "pqrstuvwxyz{|}~⌂",
    "ÇüéâäàåçêëèïîìÄÅ",
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",
    "áíóúñÑªº¿⌐¬½¼¡«»",
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧",
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",
    "αßΓπΣσµτΦΘΩδ∞φε∩",
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",
};

// The codes from up to but not including to; int lets 256 be the end, so that 0xFF is included.
std::string bytes(int from, int to) {
  std::string s;
  for (int b = from; b < to; ++b) s += static_cast<char>(b);
  return s;
}

const std::uint8_t* u8(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

std::string to_caller(const CharsetLine& c, const std::string& s) {
  std::string out;
  charset_to_caller(c, u8(s), s.size(), out);
  return out;
}

// Without a time every read happens at 0, so a held start never runs out between the pieces of one
// test.
std::string from_caller(CharsetLine& c, const std::string& s, std::int64_t now = 0) {
  std::string out;
  charset_from_caller(c, u8(s), s.size(), now, out);
  return out;
}

// A new CharsetLine does not translate until it is switched on. Switching on has no held bytes to
// give out, so none stays empty.
CharsetLine translating() {
  CharsetLine c;
  std::string none;
  charset_set_translating(c, true, none);
  return c;
}

TEST(Charset, EveryCodeGoesToTheCallerAsTheCodePageDrawsIt) {
  const CharsetLine c = translating();
  for (int row = 0; row < 16; ++row) {
    EXPECT_EQ(to_caller(c, bytes(row * 16, row * 16 + 16)), kDrawn[static_cast<std::size_t>(row)])
        << "row " << std::hex << row * 16;
  }
}

// Text passes a word at a time: every code, at every place of a run of
// plain text, is still drawn as it is alone.
TEST(Charset, EveryCodeAnywhereInARunOfTextIsDrawnAsItIsAlone) {
  // Twenty-four places make three eight-byte words, so each code stands at every place of a first,
  // a middle and a last word, with plain text around it.
  const CharsetLine c = translating();
  for (int b = 0; b < 256; ++b) {
    const std::string alone = to_caller(c, std::string(1, static_cast<char>(b)));
    for (std::size_t at = 0; at < 24; ++at) {
      std::string text(24, 'x');
      text[at] = static_cast<char>(b);
      const std::string expected = std::string(at, 'x') + alone + std::string(23 - at, 'x');
      ASSERT_EQ(to_caller(c, text), expected) << "code " << b << " at " << at;
    }
  }
}

// Not a full round trip: a glyph such as ♥ must not reach the host as control code 3, so it
// arrives as a question mark, as does ⌂ for 0x7F. The seven controls that are sent as themselves
// do come back. Row 0x10 therefore gives eleven question marks, ESC and four more.
TEST(Charset, EveryDrawnCharacterComesBackAsItsCodeAndTheControlGlyphsAsQuestionMarks) {
  CharsetLine c = translating();
  for (int row = 0; row < 16; ++row) {
    std::string expected;
    for (int b = row * 16; b < row * 16 + 16; ++b) {
      const bool control = b < 0x20 || b == 0x7F;
      const bool kept = b == 0 || b == 7 || b == 8 || b == 9 || b == 10 || b == 13 || b == 27;
      expected += control && !kept ? '?' : static_cast<char>(b);
    }
    EXPECT_EQ(from_caller(c, kDrawn[static_cast<std::size_t>(row)]), expected) << "row " << std::hex << row * 16;
  }
}

TEST(Charset, OffEveryBytePassesBothWaysAsItIs) {
  CharsetLine c;
  const std::string all = bytes(0, 256);
  EXPECT_EQ(to_caller(c, all), all);
  EXPECT_EQ(from_caller(c, all), all);
}

TEST(Charset, ACharacterSplitAcrossReadsArrivesWhole) {
  struct Case {
    std::vector<std::string> pieces;
    std::string host;
  };
  // Literals such as "\xA9" "b" are written in two parts because a hex escape swallows every hex
  // digit after it, and b is one.
  for (const Case& k : std::vector<Case>{
           {{"\xC3", "\xA9"}, "\x82"},                       // é
           {{"\xE2\x95", "\x90"}, "\xCD"},                   // ═
           {{"\xE2", "\x95", "\x90"}, "\xCD"},
           {{"\xF0\x9F", "\x98", "\x80"}, "?"},              // an emoji: no such code
           {{"a\xC3", "\xA9" "b"}, "a\x82" "b"},
       }) {
    CharsetLine c = translating();
    std::string host;
    for (const std::string& p : k.pieces) host += from_caller(c, p);
    EXPECT_EQ(host, k.host);
    // No wake-up left means nothing is held, also after the emoji, whose four bytes end in a
    // single question mark.
    EXPECT_EQ(charset_next_wakeup_ms(c), -1);
  }
}

TEST(Charset, AStartWithNothingAfterItIsDroppedAfterTheHold) {
  CharsetLine c = translating();
  EXPECT_EQ(from_caller(c, "\xC3", 1000), "");
  EXPECT_EQ(charset_next_wakeup_ms(c), 1000 + kCharsetHoldMs);
  // One millisecond short of the hold the tick must keep the start, so that the next read can
  // still complete é.
  charset_tick(c, 1000 + kCharsetHoldMs - 1);
  EXPECT_EQ(from_caller(c, "\xA9", 1000 + kCharsetHoldMs - 1), "\x82") << "the rest came in time";

  EXPECT_EQ(from_caller(c, "\xE2\x95", 2000), "");
  charset_tick(c, 2000 + kCharsetHoldMs);
  EXPECT_EQ(charset_next_wakeup_ms(c), -1);
  // The dropped start itself leaves no mark at the host; the one question mark is for the 0x90
  // that came too late.
  EXPECT_EQ(from_caller(c, "\x90" "A", 2000 + kCharsetHoldMs), "?A") << "the late rest stands alone";

  // A read after the hold drops the start before it looks at what came.
  EXPECT_EQ(from_caller(c, "\xC3", 3000), "");
  EXPECT_EQ(from_caller(c, "\xA9", 3000 + kCharsetHoldMs), "?");
}

// One question mark per character, whether it took two bytes or four. U+D7FF and U+10FFFF are the
// last valid code points before the surrogates and before the end of Unicode. ☺ and ⌂ are in the
// code page, but only at control codes.
TEST(Charset, CharactersTheCodePageLacksArriveAsQuestionMarks) {
  for (const char* typed : {"€", "’", "😀", "\u200B", "\uFFFD", "\u0085", "\uD7FF", "\U0010FFFF", "☺", "⌂"}) {
    CharsetLine c = translating();
    EXPECT_EQ(from_caller(c, typed), "?") << typed;
  }
}

// A piece is the longest start that could still have become a character. E2 95 before an A is one
// such piece and gives one mark; E0 can never be followed by 80, so E0 80 AF falls into three. The
// byte that breaks a piece is then read afresh, so C3 C3 A9 gives a mark and é.
TEST(Charset, WhatIsNotUtf8ArrivesAsOneQuestionMarkPerBrokenPiece) {
  struct Case {
    std::string caller;
    std::string host;
  };
  for (const Case& k : std::vector<Case>{
           {"\x80", "?"},                          // a continuation alone
           {"\xBF\xBF", "??"},
           {"\xC0\xAF", "??"},                     // overlong '/'
           {"\xC1\x81", "??"},
           {"\xE0\x80\xAF", "???"},                // overlong in three bytes
           {"\xE0\x9F\xBF", "???"},
           {"\xF0\x80\x80\xAF", "????"},           // overlong in four
           {"\xED\xA0\x80", "???"},                // a surrogate
           {"\xF4\x90\x80\x80", "????"},           // past U+10FFFF
           {"\xF5\x80\x80\x80", "????"},
           {"\xFE\xFF", "??"},
           {"\xC3" "A", "?A"},                     // broken off by ASCII
           {"\xE2\x95" "A", "?A"},
           {"\xF0\x9F\x98\r", "?\r"},
           {"\xE2\x95\xC3\xA9", "?\x82"},          // by the start of another
           {"\xC3\xC3\xA9", "?\x82"},
       }) {
    CharsetLine whole = translating();
    EXPECT_EQ(from_caller(whole, k.caller), k.host) << testing::PrintToString(k.caller);
    // Where the reads happen to be cut must not change the result, so the same bytes go through a
    // second line one at a time.
    CharsetLine bytewise = translating();
    std::string host;
    for (char b : k.caller) host += from_caller(bytewise, std::string(1, b));
    EXPECT_EQ(host, k.host) << "byte by byte " << testing::PrintToString(k.caller);
  }
}

TEST(Charset, SwitchedOffAHeldStartGoesToTheHostAsItCame) {
  CharsetLine c = translating();
  EXPECT_EQ(from_caller(c, "\x82\xE2\x95"), "?");
  std::string out;
  charset_set_translating(c, false, out);
  // The two held bytes come out untranslated and the 0x90 read next passes as it is, so the host
  // gets E2 95 90 complete, as the caller sent it.
  EXPECT_EQ(out, "\xE2\x95");
  EXPECT_EQ(charset_next_wakeup_ms(c), -1);
  EXPECT_EQ(from_caller(c, "\x90\x01"), "\x90\x01");
  EXPECT_EQ(to_caller(c, "\xCD\x01"), "\xCD\x01");

  // Switching back on starts with nothing held, so the next character is read from its first byte.
  out.clear();
  charset_set_translating(c, true, out);
  EXPECT_EQ(out, "");
  EXPECT_EQ(from_caller(c, "\xE2\x95\x90"), "\xCD");
  EXPECT_EQ(to_caller(c, "\xCD\x01"), "═☺");
}

}  // namespace
