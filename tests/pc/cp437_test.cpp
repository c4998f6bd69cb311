#include "pc/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437, BoxCharactersAndTheirAsciiLook) {
  struct Case {
    std::uint8_t c;
    char32_t unicode;
    char ascii;
  };
  for (Case c : {Case{0xC9, U'\u2554', '+'}, Case{0xCD, U'\u2550', '='}, Case{0xBA, U'\u2551', '|'},
                 Case{0xC4, U'\u2500', '-'}, Case{0xB3, U'\u2502', '|'}, Case{0xDB, U'\u2588', '#'},
                 Case{0xB0, U'\u2591', '.'}, Case{0x41, U'A', 'A'}, Case{0x00, U' ', ' '},
                 Case{0x01, U'\u263A', 'o'}, Case{0x82, U'\u00E9', 'e'}, Case{0xE1, U'\u00DF', 'B'}}) {
    EXPECT_EQ(cp437_to_unicode(c.c), c.unicode) << int(c.c);
    EXPECT_EQ(cp437_to_ascii(c.c), c.ascii) << int(c.c);
  }
}

TEST(Cp437, EveryCharacterHasAPrintableAsciiLookAndTheUpperHalfRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    char a = cp437_to_ascii(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << b;
    // Control codes and 0x7F are left out of the round trip: 0x00 shows as a blank, for one, and a
    // blank maps back to 0x20.
    if ((b >= 0x20 && b < 0x7F) || b >= 0x80) {
      EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<std::uint8_t>(b))), b) << b;
    }
  }
  EXPECT_EQ(unicode_to_cp437(U'\u20AC'), -1);
  // A bare control code is no glyph, so it gets -1 too.
  EXPECT_EQ(unicode_to_cp437(0x1B), -1);
}

}  // namespace
