// CRC-16 of XModem-CRC blocks.

#include "xfer/xmodem.h"

namespace xfer {

std::uint16_t crc16_update(std::uint16_t crc, std::uint8_t byte) {
  std::uint16_t word = static_cast<std::uint16_t>(byte << 8);
  for (int i = 0; i < 8; ++i) {
    const bool differ = ((word ^ crc) & 0x8000) != 0;
    crc = static_cast<std::uint16_t>(crc << 1);
    if (differ) crc ^= 0x1021;
    word = static_cast<std::uint16_t>(word << 1);
  }
  return crc;
}

}  // namespace xfer
