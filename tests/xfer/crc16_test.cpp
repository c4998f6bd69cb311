/*
 * Checks crc16_update() through crc_of(), which starts at 0 and feeds it one byte at a time. Known
 * inputs are compared with fixed values, and a sum is also continued across two pieces.
 */
#include <gtest/gtest.h>

#include <string>

#include "xfer/frames.h"
#include "xfer/xmodem.h"

namespace {

using xfer_test::Bytes;

struct CrcCase {
  const char* name;
  Bytes data;
  std::uint16_t crc;
};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes counting() {
  Bytes b;
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
  return b;
}

TEST(Crc16, MatchesTheXmodemCatalogueValues) {
  const CrcCase cases[] = {
      {"empty", {}, 0x0000},
      {"A", text("A"), 0x58E5},
      {"check string", text("123456789"), 0x31C3},
      {"NUL", {0x00}, 0x0000},
      {"0xFF", {0xFF}, 0x1EF0},
      {"padding block", Bytes(128, 0x1A), 0xF8B0},
      {"every byte value", counting(), 0x7E55},
      {"1K of 0xFF", Bytes(1024, 0xFF), 0xC084},
      {"CR LF NUL SUB 0xFF", {0x0D, 0x0A, 0x00, 0x1A, 0xFF}, 0xBB99},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xfer_test::crc_of(c.data.data(), c.data.size()), c.crc) << c.name;
  }
}

TEST(Crc16, ContinuesFromAnyStartingValue) {
  const Bytes a = text("1234"), b = text("56789");
  std::uint16_t crc = xfer_test::crc_of(a.data(), a.size());
  // Feeding "56789" into the CRC of "1234" must give 0x31C3, the value for "123456789" in one go.
  for (std::uint8_t x : b) crc = xfer::crc16_update(crc, x);
  EXPECT_EQ(crc, 0x31C3);
}

}  // namespace
