#pragma once
// XModem frames for scripted peers, and a decoder of what a sender put on
// the line.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "xfer/xmodem.h"

namespace xfer_test {

using Bytes = std::vector<std::uint8_t>;

inline std::uint16_t crc_of(const std::uint8_t* p, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) crc = xfer::crc16_update(crc, p[i]);
  return crc;
}

inline std::uint8_t sum_of(const std::uint8_t* p, std::size_t n) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum = static_cast<std::uint8_t>(sum + p[i]);
  return sum;
}

// A whole block as a sender puts it on the line; data shorter than the block
// is padded with 0x1A.
inline Bytes make_block(std::uint8_t number, Bytes data, std::size_t size, bool crc) {
  data.resize(size, xfer::kPad);
  Bytes b;
  b.push_back(size == 1024 ? xfer::kStx : xfer::kSoh);
  b.push_back(number);
  b.push_back(static_cast<std::uint8_t>(255 - number));
  b.insert(b.end(), data.begin(), data.end());
  if (crc) {
    const std::uint16_t c = crc_of(data.data(), data.size());
    b.push_back(static_cast<std::uint8_t>(c >> 8));
    b.push_back(static_cast<std::uint8_t>(c & 0xFF));
  } else {
    b.push_back(sum_of(data.data(), data.size()));
  }
  return b;
}

inline Bytes cancel_sequence() {
  Bytes b(8, xfer::kCan);
  b.insert(b.end(), 8, xfer::kBs);
  return b;
}

inline bool ends_with(const Bytes& b, const Bytes& tail) {
  return b.size() >= tail.size() &&
         std::equal(tail.begin(), tail.end(), b.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

struct Frame {
  enum Kind { kBlock, kEot, kCancel, kBroken } kind = kBroken;
  std::uint8_t number = 0;
  std::uint8_t complement = 0;
  Bytes data;
  bool trailer_ok = false;
};

// Splits a sender's output into blocks, EOTs and cancel sequences. A block
// cut short by the end of the stream, or an unexpected byte, is kBroken and
// ends the decoding.
inline std::vector<Frame> decode_sent(const Bytes& s, bool crc) {
  std::vector<Frame> frames;
  std::size_t i = 0;
  const Bytes cancel = cancel_sequence();
  while (i < s.size()) {
    Frame f;
    const std::uint8_t h = s[i];
    if (h == xfer::kEot) {
      f.kind = Frame::kEot;
      ++i;
    } else if (h == xfer::kCan && s.size() - i >= cancel.size() &&
               std::equal(cancel.begin(), cancel.end(), s.begin() + static_cast<std::ptrdiff_t>(i))) {
      f.kind = Frame::kCancel;
      i += cancel.size();
    } else if (h == xfer::kSoh || h == xfer::kStx) {
      const std::size_t size = h == xfer::kStx ? 1024 : 128;
      const std::size_t len = 3 + size + (crc ? 2 : 1);
      if (s.size() - i < len) {
        frames.push_back(f);
        break;
      }
      f.kind = Frame::kBlock;
      f.number = s[i + 1];
      f.complement = s[i + 2];
      f.data.assign(s.begin() + static_cast<std::ptrdiff_t>(i + 3),
                    s.begin() + static_cast<std::ptrdiff_t>(i + 3 + size));
      if (crc) {
        const std::uint16_t c = crc_of(f.data.data(), size);
        f.trailer_ok = s[i + 3 + size] == (c >> 8) && s[i + 4 + size] == (c & 0xFF);
      } else {
        f.trailer_ok = s[i + 3 + size] == sum_of(f.data.data(), size);
      }
      i += len;
    } else {
      frames.push_back(f);
      break;
    }
    frames.push_back(f);
  }
  return frames;
}

// The file a receiver that keeps padding ends up with when the sender sends
// in blocks of the given size: the file, padded to a whole block; an empty
// file is one block of padding.
inline Bytes padded(Bytes file, std::size_t block) {
  const std::size_t want = file.empty() ? block : (file.size() + block - 1) / block * block;
  file.resize(want, xfer::kPad);
  return file;
}

}  // namespace xfer_test
