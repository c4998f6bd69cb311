#pragma once
// The host's small text rules. Case is ASCII only: the letters a to z and A
// to Z, never the locale's idea of a letter, as on the DOS host.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/bounded_text.h"

// a to z become A to Z; every other byte stays.
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Letters a to z become upper case, in place.
void upper_case(std::string& text);
template <std::size_t N>
void upper_case(BoundedText<N>& text) {
  std::string s = text.str();
  upper_case(s);
  (void)text.assign(s);  // the same length, so it always fits
}
// An answer of yes: Y or y, or a text that begins with one (a flag of the
// configuration, a caller's reply to a ([Y]/{N}) question). An empty text is
// no answer, so neither yes nor no.
constexpr bool is_yes(char c) { return ascii_upper(c) == 'Y'; }
constexpr bool is_yes(std::string_view answer) { return !answer.empty() && is_yes(answer[0]); }
// The same for no: N or n first.
constexpr bool is_no(std::string_view answer) { return !answer.empty() && ascii_upper(answer[0]) == 'N'; }

// A copy with the letters a to z in upper case.
std::string upper_cased(std::string_view text);

// Both texts equal, letters a to z compared without case.
bool equal_folded(std::string_view a, std::string_view b);
// The text begins with the prefix, letters a to z compared without case.
bool starts_with_folded(std::string_view text, std::string_view prefix);

// A DOS path from a directory and a name: a backslash between them unless
// the directory already ends in one (so C:\ stays C:\NAME).
std::string dos_path_join(std::string_view dir, std::string_view name);
