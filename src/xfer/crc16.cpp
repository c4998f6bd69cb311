// CRC-16 of XModem-CRC blocks, a byte at a time from a table.

#include <array>

#include "xfer/xmodem.h"

namespace xfer {

namespace {

constexpr std::array<std::uint16_t, 256> make_table() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    // The index byte starts in the high half, so eight shifts carry all its bits past the 0x8000
    // test.
    std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    t[i] = crc;
  }
  return t;
}

constexpr std::array<std::uint16_t, 256> kTable = make_table();

}  // namespace

std::uint16_t crc16_update(std::uint16_t crc, std::uint8_t byte) {
  // From crc 0, byte 0x01 picks kTable[1] = 0x1021: seven shifts bring its bit to 0x8000, the
  // eighth applies the polynomial.
  return static_cast<std::uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ byte) & 0xFF]);
}

std::uint16_t crc16_block(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) crc = crc16_update(crc, p[i]);
  return crc;
}

}  // namespace xfer
