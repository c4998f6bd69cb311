/*
 * Cuts configuration text into lines, numbers, strings and tokens for the keyword handlers.
 * config_read_line fetches the next line, and the handlers then pick values out of it by column,
 * chaining tokens by passing each returned column to the next call. No state is kept between
 * calls. Malformed numbers raise no error, so range checks are left to the callers.
 */
#include "config/config_tokens.h"

namespace {

char char_at(std::string_view s, std::size_t i) { return i < s.size() ? s[i] : '\0'; }

// Stops at the first non-digit and gives 0 when there is none. Unsigned arithmetic makes a long
// run of digits wrap instead of overflowing.
std::uint32_t digits_from(std::string_view s, std::size_t i) {
  std::uint32_t v = 0;
  while (i < s.size() && config_is_digit(s[i])) {
    v = v * 10u + static_cast<std::uint32_t>(s[i] - '0');
    ++i;
  }
  return v;
}

}  // namespace

bool config_is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool config_is_digit(char c) { return c >= '0' && c <= '9'; }

std::int32_t config_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && config_is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::uint32_t v = digits_from(text, i);
  // Unsigned negation is defined for every value, including the one whose positive form does not
  // fit in 32 signed bits.
  if (negative) v = 0u - v;
  return static_cast<std::int32_t>(v);
}

std::int16_t config_short(std::string_view text) {
  // Keeps the low 16 bits only: "65541" reads as 5.
  return static_cast<std::int16_t>(config_number(text));
}

std::int16_t config_digit_run(std::string_view text) {
  return static_cast<std::int16_t>(digits_from(text, 0));
}

int config_read_line(const LineSource& stream, ConfigLine& line, BoundedText<79>& abort_message) {
  std::string piece;
  for (;;) {
    line.clear();
    piece.clear();
    if (!stream(&piece, kConfigLineChars)) {
      (void)abort_message.assign("Fatal File Error!\r\n\r\n");  // a short constant: fits
      return 1;
    }
    // String routines stop at a NUL; the rest of the piece is lost, the next
    // piece starts where the stream left off.
    std::size_t nul = piece.find('\0');
    if (nul != std::string::npos) piece.resize(nul);
    line.assign_cut(piece);
    if (line[0] != '#') return 0;
  }
}

void config_rest_of_line(ConfigLine& dest, std::string_view line, int column) {
  std::size_t col = column < 0 ? 0 : static_cast<std::size_t>(column);
  dest.clear();
  if (col < line.size()) dest.assign_cut(line.substr(col));
}

void config_string_value(ConfigLine& line, int field_size, int column) {
  std::string s(line.view());
  std::size_t hash = s.find('#');
  if (hash != std::string::npos) s.resize(hash);
  std::size_t col = column < 0 ? 0 : static_cast<std::size_t>(column);
  // When only white space follows the column, nothing is trimmed and it stays in the value;
  // modem_string looks for exactly that.
  for (std::size_t i = s.size(); i > col; --i) {
    if (!config_is_space(s[i - 1])) {
      s.resize(i);
      break;
    }
  }
  std::string value = col < s.size() ? s.substr(col) : std::string();
  // modem_string passes N + 1, which leaves N - 1 characters and so room for its CR.
  std::size_t room = field_size > 2 ? static_cast<std::size_t>(field_size - 2) : 0;
  if (value.size() > room) value.resize(room);
  (void)line.assign(value);  // a part of the line itself: fits
}

// Returns the column after the separator, or -1 at the end of the line; a -1 passed back in leaves
// the field untouched. Characters overwrite the field in place, so a separator, '#' or line end
// leaves an older, longer tail: "LOCK" and a newline over "19200" gives "LOCK0".
int config_next_token(int column, std::string_view line, std::string& field, int maximum,
                      int separator_mode) {
  if (column < 0) return -1;
  std::size_t col = static_cast<std::size_t>(column);
  std::size_t stored = 0;
  for (;;) {
    char c = char_at(line, col);
    if (c == '#' || c == '\r' || c == '\n') return -1;
    if (c == ',' || (separator_mode == 1 && c == ' ')) return static_cast<int>(col + 1);
    if (c == '\0') {
      // The terminator lands in the field too, ending its text there.
      if (field.size() > stored) field.resize(stored);
      return -1;
    }
    if (stored < field.size()) {
      field[stored] = c;
    } else {
      field.push_back(c);
    }
    ++stored;
    ++col;
    // Tested after storing, so a field can get maximum + 1 characters, which lets callers detect
    // excess: with maximum 4, "13050" is stored whole and config_call_line refuses it.
    if (static_cast<int>(stored) > maximum) return static_cast<int>(col);
  }
}

PathValue config_path_value(std::string_view line, int column) {
  PathValue v;
  std::size_t col = column < 0 ? 0 : static_cast<std::size_t>(column);
  std::string_view rest = col < line.size() ? line.substr(col) : std::string_view();
  std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return v;
  v.has_comma = true;
  v.path = std::string(rest.substr(0, comma));
  // The length test keeps the backslash of a root such as "C:\", while "C:\DATA\" loses it.
  if (v.path.size() > 3 && v.path.back() == '\\') v.path.pop_back();
  v.level = config_digit_run(rest.substr(comma + 1));
  return v;
}
