#pragma once
// The twelve frame styles of the local screen's boxes, in code page 437.

#include <array>
#include <cstdint>

struct BoxStyle {
  // Top-left, top, top-right, left, right, bottom-left, bottom, bottom-right.
  std::uint8_t top_left, top, top_right, left, right, bottom_left, bottom, bottom_right;
};

inline constexpr int kBoxStyleCount = 12;
// Style 11 draws no frame: its frame takes the inside attribute.
inline constexpr int kBoxStyleNoFrame = 11;

extern const std::array<BoxStyle, kBoxStyleCount> kBoxStyles;

// The style a box is drawn with: anything outside 0..11 is style 0.
const BoxStyle& box_style(int style);
