#pragma once
// Code page 437, the PC's character set, against Unicode and plain ASCII.

#include <array>
#include <cstdint>
#include <string>

// The character as Unicode; 0 shows as a blank, 1..31 and 127 as the PC's
// glyphs for them.
char32_t cp437_to_unicode(std::uint8_t c);
// The nearest printable ASCII character (box lines as + - | =, blocks as #).
char cp437_to_ascii(std::uint8_t c);
// The CP437 code of a typed character (printable ASCII, or 0x80..0xFF);
// -1 when code page 437 has none.
int unicode_to_cp437(char32_t u);
// A character of the first plane (every character of the code page is one)
// appended as UTF-8, one to three bytes.
void append_utf8(std::string& out, char32_t u);
