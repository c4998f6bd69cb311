/*
 * Folds case and joins paths; conversions and comparisons alike go through ascii_upper, so they
 * agree on which letters match.
 */
#include "base/dos_text.h"

void upper_case(std::string& text) {
  for (char& c : text) c = ascii_upper(c);
}

std::string upper_cased(std::string_view text) {
  std::string out(text);
  upper_case(out);
  return out;
}

bool equal_folded(std::string_view a, std::string_view b) {
  // With equal sizes, the prefix test covers the whole text.
  return a.size() == b.size() && starts_with_folded(a, b);
}

bool starts_with_folded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_upper(text[i]) != ascii_upper(prefix[i])) return false;
  }
  return true;
}

std::string dos_path_join(std::string_view dir, std::string_view name) {
  std::string path(dir);
  // Testing empty() first keeps back() off an empty string; an empty dir gives \NAME.
  if (path.empty() || path.back() != '\\') path += '\\';
  path += name;
  return path;
}
