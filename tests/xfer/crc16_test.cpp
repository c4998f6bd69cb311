/*
 * Checks the XModem CRC-16 against known values, and the block routine against the one-byte step.
 * The byte-at-a-time path goes through crc16_update, directly or by way of crc_of, and is the
 * reference for crc16_block. The last test carries one CRC across two pieces of data.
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
    EXPECT_EQ(xfer::crc16_block(0, c.data.data(), c.data.size()), c.crc) << c.name << ", as a block";
  }
}

// A block goes eight bytes at a time: every length and alignment around
// that step, from any starting value, must give what byte by byte gives.
TEST(Crc16, ABlockOfAnyLengthAndStartGivesTheBytewiseValue) {
  Bytes data;
  // A generator with a fixed seed, so each run tests the same bytes. Bits 16 to 23 are taken
  // because the low bits of such a generator repeat after a short cycle.
  std::uint32_t x = 12345;
  for (int i = 0; i < 1100; ++i) {
    x = x * 1103515245u + 12345u;
    data.push_back(static_cast<std::uint8_t>(x >> 16));
  }
  // The furthest read ends at 7 + 1029 = 1036, inside the 1100 bytes made above.
  for (std::size_t offset : {0u, 1u, 3u, 7u}) {
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 128u, 133u, 1024u, 1029u}) {
      for (std::uint16_t start : {0x0000, 0x1D0F, 0xFFFF, 0x8001}) {
        std::uint16_t bytewise = start;
        for (std::size_t i = 0; i < n; ++i) bytewise = xfer::crc16_update(bytewise, data[offset + i]);
        EXPECT_EQ(xfer::crc16_block(start, data.data() + offset, n), bytewise)
            << "offset " << offset << ", length " << n << ", start " << start;
      }
    }
  }
}

// Stopping after "1234" and going on with "56789" must give the CRC of "123456789", 0x31C3.
TEST(Crc16, ContinuesFromAnyStartingValue) {
  const Bytes a = text("1234"), b = text("56789");
  std::uint16_t crc = xfer_test::crc_of(a.data(), a.size());
  for (std::uint8_t x : b) crc = xfer::crc16_update(crc, x);
  EXPECT_EQ(crc, 0x31C3);
}

}  // namespace
