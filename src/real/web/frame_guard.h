#pragma once
// Follows the frame headers of a caller's WebSocket stream as its bytes go
// to the framing library, to stop, before the byte that shows it, a frame
// the library would refuse without a status: a control frame that is
// fragmented or longer than 125 bytes, and a length not in its shortest
// form. The call then closes with 1002 (protocol error), as for every
// other breach of the framing.

#include <cstddef>
#include <cstdint>

struct FrameGuard {
  enum class Part : std::uint8_t { first, second, length, mask, payload };
  Part part = Part::first;
  bool control = false;
  bool masked = false;
  std::uint8_t length_bytes = 0;  // of the extended length still to come
  std::uint8_t length_size = 0;   // 2 or 8
  std::uint8_t mask_bytes = 0;
  std::uint64_t length = 0;
  std::uint64_t payload_left = 0;
  bool fault = false;
};

// How many of the n bytes may pass; fewer than n only at a fault, which
// stays set.
std::size_t frame_guard_pass(FrameGuard& g, const std::uint8_t* p, std::size_t n);
