#pragma once
// The caller's character set. The host speaks code page 437; a caller whose
// terminal speaks UTF-8 gets each of the host's bytes as its character in
// UTF-8, and what that caller types reaches the host as code page 437. Bytes
// and the time go in, bytes come out. The virtual modem keeps one record
// per call (call_charset.h) and switches it off while a transfer or a
// program has the line, so that their bytes pass unchanged.
//
// Towards the caller, the bytes a terminal of the field acts on stay what
// they are: NUL (padding, drawn as nothing), BEL, BS, TAB, LF, CR (the
// host's line ends, its echo and its tabbed texts) and ESC (the ANSI
// sequences of display files). Every other byte is drawn as the PC draws
// it, as the host's own screen shows it: 0x01..0x1F as their glyphs (FF is
// a female sign, not a new page; SO and SI would switch a UTF-8 terminal's
// character set), 0x7F as the house, 0x80..0xFF as the upper half of the
// code page.
//
// From the caller, ASCII passes as it is, controls included. A character of
// the code page's upper half arrives as its code; any other character,
// those whose glyph the code page draws for a control (typing the smiley
// is not Ctrl-A) and anything the code page lacks, arrives as '?'. What is
// not UTF-8 arrives as one '?' per piece that cannot begin or continue a
// character (the usual replacement of ill-formed input): a byte that begins
// nothing (0x80..0xBF alone, 0xC0, 0xC1, 0xF5..0xFF), or the start of a
// character broken off by a byte that cannot follow (overlongs, surrogates
// and code points past U+10FFFF are refused by their second byte). A start
// that the following bytes may still complete is held until they come; when
// nothing follows within kCharsetHoldMs it is dropped.

#include <cstddef>
#include <cstdint>
#include <string>

// How long the start of a character waits for the rest of it.
inline constexpr std::int64_t kCharsetHoldMs = 500;

struct CharsetLine {
  bool translating = false;  // both directions; off, every byte passes as it is
  // The start of a character from the caller, waiting for the rest.
  std::uint8_t held[3] = {};
  std::uint8_t held_count = 0;
  std::uint8_t held_need = 0;  // the character's length in bytes
  std::int64_t held_until_ms = 0;
};

// The host's bytes for the caller, appended to `out`.
void charset_to_caller(const CharsetLine& c, const std::uint8_t* p, std::size_t n, std::string& out);
// The caller's bytes at time now, appended to `out` for the host. A held
// start whose time passed before now is dropped first.
void charset_from_caller(CharsetLine& c, const std::uint8_t* p, std::size_t n, std::int64_t now,
                         std::string& out);
// Drops a held start whose time has passed.
void charset_tick(CharsetLine& c, std::int64_t now);
// When charset_tick next has something to do; -1 none.
std::int64_t charset_next_wakeup_ms(const CharsetLine& c);
// Turns the translation on or off. Off, a held start goes to the host as the
// bytes that came (`out`): from now on the line is transparent, and nothing
// the caller sent is lost or changed.
void charset_set_translating(CharsetLine& c, bool on, std::string& out);
