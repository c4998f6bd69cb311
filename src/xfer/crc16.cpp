// CRC-16 of XModem-CRC blocks from tables: a block eight bytes at a time
// (the CRC is linear, so each byte's share after the k bytes behind it is
// looked up at once), its tail and single bytes a byte at a time.

#include <array>

#include "xfer/xmodem.h"

namespace xfer {

namespace {

using Table = std::array<std::uint16_t, 256>;

// kTables[k][b]: what byte b adds to the CRC with k more bytes after it.
constexpr std::array<Table, 8> make_tables() {
  std::array<Table, 8> t{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    t[0][i] = crc;
  }
  for (unsigned k = 1; k < 8; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      std::uint16_t c = t[k - 1][i];
      t[k][i] = static_cast<std::uint16_t>((c << 8) ^ t[0][c >> 8]);
    }
  }
  return t;
}

constexpr std::array<Table, 8> kTables = make_tables();
constexpr const Table& kTable = kTables[0];

}  // namespace

std::uint16_t crc16_update(std::uint16_t crc, std::uint8_t byte) {
  // From crc 0, byte 0x01 picks kTable[1] = 0x1021: seven shifts bring its bit to 0x8000, the
  // eighth applies the polynomial.
  return static_cast<std::uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ byte) & 0xFF]);
}

std::uint16_t crc16_block(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
  const auto& t = kTables;
  for (; n >= 8; n -= 8, p += 8) {
    crc = static_cast<std::uint16_t>(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^
                                     t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
  }
  for (; n > 0; --n, ++p) crc = crc16_update(crc, *p);
  return crc;
}

}  // namespace xfer
