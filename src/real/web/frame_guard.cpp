/*
 * Steps through WebSocket frame headers a byte at a time and skips payloads in bulk. All progress
 * lives in the FrameGuard, so a frame may be split between calls anywhere, but each stream needs
 * its own guard and must pass its bytes in order.
 */
#include "real/web/frame_guard.h"

#include <algorithm>

namespace {

void after_length(FrameGuard& g) {
  g.payload_left = g.length;
  if (g.masked) {
    g.part = FrameGuard::Part::mask;
    g.mask_bytes = 4;
  } else {
    g.part = g.length ? FrameGuard::Part::payload : FrameGuard::Part::first;
  }
}

}  // namespace

std::size_t frame_guard_pass(FrameGuard& g, const std::uint8_t* p, std::size_t n) {
  if (g.fault) return 0;
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = p[i];
    switch (g.part) {
      case FrameGuard::Part::first:
        g.control = (b & 0x08) != 0;
        // A clear top bit means more fragments follow: 0x09 faults here, 0x89 goes on.
        if (g.control && !(b & 0x80)) {
          g.fault = true;
          return i;
        }
        g.part = FrameGuard::Part::second;
        ++i;
        break;
      case FrameGuard::Part::second: {
        g.masked = (b & 0x80) != 0;
        const std::uint8_t len = b & 0x7f;
        if (g.control && len > 125) {
          g.fault = true;
          return i;
        }
        ++i;
        if (len >= 126) {
          g.length_size = g.length_bytes = len == 126 ? 2 : 8;
          g.length = 0;
          g.part = FrameGuard::Part::length;
        } else {
          g.length = len;
          after_length(g);
        }
        break;
      }
      case FrameGuard::Part::length:
        g.length = (g.length << 8) | b;
        if (--g.length_bytes == 0) {
          // Two bytes must carry at least 126, since 125 fits the second header byte; eight need
          // at least 65536 and a clear top bit. A fault returns before ++i, holding back the last
          // length byte.
          const bool shortest = g.length_size == 2 ? g.length >= 126
                                                   : g.length >= 0x10000 && !(g.length >> 63);
          if (!shortest) {
            g.fault = true;
            return i;
          }
          after_length(g);
        }
        ++i;
        break;
      case FrameGuard::Part::mask:
        ++i;
        if (--g.mask_bytes == 0) g.part = g.payload_left ? FrameGuard::Part::payload : FrameGuard::Part::first;
        break;
      case FrameGuard::Part::payload: {
        // With 10 payload bytes left and 4 here, it takes 4 and leaves 6 for the next call.
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(g.payload_left, n - i));
        i += take;
        g.payload_left -= take;
        if (g.payload_left == 0) g.part = FrameGuard::Part::first;
        break;
      }
    }
  }
  return n;
}
