/*
 * Each field is built as a fresh string, and numbers pass through the text overload as decimal
 * digits.
 */
#include "base/record_fields.h"

namespace {

// Without the cast, bytes from 0x80 up would count as controls where char is signed.
bool control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool needs_quotes(std::string_view value) {
  if (value.empty()) return true;
  for (char c : value) {
    if (c == ' ' || c == '"' || c == '\\' || c == '=' || control(c)) return true;
  }
  return false;
}

}  // namespace

std::string record_field(std::string_view key, std::string_view value) {
  std::string out = " ";
  out += key;
  out += '=';
  if (!needs_quotes(value)) return out += value;
  out += '"';
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    // A tab alone gives "?", still quoted.
    out += control(c) ? '?' : c;
  }
  out += '"';
  return out;
}

std::string record_field(std::string_view key, std::int64_t value) {
  return record_field(key, std::to_string(value));
}
