/*
 * Translates characters between code page 437, Unicode, ASCII and UTF-8. Going out, a byte indexes
 * one of two fixed tables directly. Coming back, unicode_to_cp437 searches a sorted list that it
 * builds from the upper half of the same Unicode table, so a change to that table reaches both
 * directions. append_utf8 stands apart from the tables and encodes the code point it is given.
 */
#include "pc/cp437.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Code page 437 as Unicode; the control range shows the glyphs the PC drew.
constexpr std::array<char32_t, 256> kUnicode = {{
    0x20, U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',  // 00
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',  // 08
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',  // 10
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',  // 18
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27,  // 20
    0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,  // 28
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,  // 30
    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,  // 38
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,  // 40
    0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,  // 48
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57,  // 50
    0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,  // 58
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67,  // 60
    0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,  // 68
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77,  // 70
    0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, U'\u2302',  // 78
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',  // 80
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',  // 88
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',  // 90
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',  // 98
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',  // A0
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',  // A8
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',  // B0
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',  // B8
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',  // C0
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',  // C8
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',  // D0
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',  // D8
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',  // E0
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',  // E8
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',  // F0
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',  // F8
}};

// The nearest ASCII character, for terminals without UTF-8.
constexpr std::array<char, 256> kAscii = {{
    ' ', 'o', 'o', '*', '*', '*', '*', '.', '#', 'o', '#', 'o', 'o', 'd', 'd', '*',  // 00
    '>', '<', '|', '!', 'P', 'S', '_', '|', '^', 'v', '>', '<', 'L', '-', '^', 'v',  // 10
    ' ', '!', '"', '#', '$', '%', '&', '\'', '(', ')', '*', '+', ',', '-', '.', '/',  // 20
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ':', ';', '<', '=', '>', '?',  // 30
    '@', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',  // 40
    'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '[', '\\', ']', '^', '_',  // 50
    '`', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',  // 60
    'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '{', '|', '}', '~', '^',  // 70
    'C', 'u', 'e', 'a', 'a', 'a', 'a', 'c', 'e', 'e', 'e', 'i', 'i', 'i', 'A', 'A',  // 80
    'E', 'a', 'A', 'o', 'o', 'o', 'u', 'u', 'y', 'O', 'U', 'c', 'L', 'Y', 'P', 'f',  // 90
    'a', 'i', 'o', 'u', 'n', 'N', 'a', 'o', '?', '-', '-', '/', '/', '!', '<', '>',  // A0
    '.', ':', '#', '|', '+', '+', '+', '+', '+', '+', '|', '+', '+', '+', '+', '+',  // B0
    '+', '+', '+', '+', '-', '+', '+', '+', '+', '+', '+', '+', '+', '=', '+', '+',  // C0
    '+', '+', '+', '+', '+', '+', '+', '+', '+', '+', '+', '#', '#', '#', '#', '#',  // D0
    'a', 'B', 'G', 'p', 'S', 's', 'u', 't', 'F', 'O', 'O', 'd', '8', 'f', 'e', 'n',  // E0
    '=', '+', '>', '<', '(', ')', '/', '~', 'o', '.', '.', 'v', 'n', '2', '#', ' ',  // F0
}};

}  // namespace

// A std::uint8_t cannot exceed 255 and the table has 256 entries, so no range check is needed.
// Byte 0x82, for example, gives U+00E9.
char32_t cp437_to_unicode(std::uint8_t c) { return kUnicode[c]; }

// Several bytes share one ASCII character, so this direction loses information and cannot be
// reversed.
char cp437_to_ascii(std::uint8_t c) { return kAscii[c]; }

// This is not a full inverse of cp437_to_unicode: the glyphs of bytes 1 to 31 and 127 are left out
// of the search, so U+263A gives -1 although byte 1 displays it. Control characters such as
// carriage return also give -1, and a caller that wants them must handle them before the call.
int unicode_to_cp437(char32_t u) {
  // In this range the table maps each byte to itself, so the code point is already the answer.
  // 0x7F is excluded because the table shows a glyph there.
  if (u >= 0x20 && u < 0x7F) return static_cast<int>(u);
  // Sorted once: the characters a keyboard can type, 0x80 to 0xFF.
  static const std::vector<std::pair<char32_t, int>> reverse = [] {
    std::vector<std::pair<char32_t, int>> v;
    // The code point comes first in the pair because pairs compare by their first member, which
    // makes it the sort key. The list is built on the first call that gets this far and is only
    // read afterwards.
    for (int b = 0x80; b < 0x100; ++b) v.emplace_back(kUnicode[static_cast<std::size_t>(b)], b);
    std::sort(v.begin(), v.end());
    return v;
  }();
  // The probe's 0 is lower than every stored byte, which starts at 0x80, so the search lands on
  // the pair for u if there is one. For U+00E9 the probe (0xE9, 0) finds (0xE9, 0x82) and the
  // result is 0x82.
  auto it = std::lower_bound(reverse.begin(), reverse.end(), std::make_pair(u, 0));
  // lower_bound stops at the next larger character when u is absent, so the match has to be
  // confirmed before its byte is used.
  if (it != reverse.end() && it->first == u) return it->second;
  return -1;
}

// u must not exceed 0xFFFF: the last branch has no four-byte form, and higher bits would spoil the
// lead byte. Surrogate values are not filtered out.
void append_utf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    // The lead byte takes the bits above the low six, and the second byte takes those six: U+00E9
    // becomes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    // The sixteen bits are split four, six and six: U+2588 becomes E2 96 88.
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}
