#pragma once
// The line and value routines of the configuration reader. CORVALEN.CFG is
// read in pieces of at most 75 characters (line end included); every value
// rule works on such a piece by column.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/bounded_text.h"

constexpr std::size_t kConfigLineChars = 75;

// One piece of the file as the reader sees it (a 76-byte buffer).
using ConfigLine = BoundedText<kConfigLineChars>;

// Where pieces come from: reads at most max_chars characters up to and
// including the next '\n' into *out; false when nothing was left to read.
using LineSource = std::function<bool(std::string* out, std::size_t max_chars)>;

// Tab, line feed, vertical tab, form feed, carriage return and blank.
bool config_is_space(char c);
bool config_is_digit(char c);

// Decimal conversion: leading white space, an optional sign, then digits up
// to the first other character; no digits give 0. Wraps at 32 bits.
std::int32_t config_number(std::string_view text);
// The same, kept to the 16 bits of the host's fields.
std::int16_t config_short(std::string_view text);

// Reads the next piece that is not a comment into line. 0 when one was read;
// 1 at the end of the file, after writing "Fatal File Error!" into the abort
// message. A piece holding a NUL byte ends at it.
int config_read_line(const LineSource& stream, ConfigLine& line, BoundedText<79>& abort_message);

// dest = the line from column on, line end included.
void config_rest_of_line(ConfigLine& dest, std::string_view line, int column);

// Turns line into the string value that starts at column: cut at the first
// '#', trailing white space removed (never below the column; a value of white
// space only is left alone), moved to the start, cut to field_size - 2
// characters (room for the CR the reader appends and the terminator).
void config_string_value(ConfigLine& line, int field_size, int column);

// Copies the token that starts at column into field, overwriting from its
// start (the field is neither cleared nor cut here). Mode 1 separates on a
// comma or a blank, mode 0 on a comma only. Returns the column where the next
// token starts, or -1 once the line has ended ('#', CR, LF or its end). A
// token of more than maximum characters ends after maximum + 1 of them.
int config_next_token(int column, std::string_view line, std::string& field, int maximum,
                      int separator_mode);

// The path rule of "ACCESS:", "PERSONAL:" and "UPLOAD_DIR:": the path runs
// from column to the first comma (a trailing backslash dropped from a path
// longer than 3 characters); the level is the run of digits right after it.
struct PathValue {
  bool has_comma = false;
  std::string path;
  std::int16_t level = 0;
};
PathValue config_path_value(std::string_view line, int column);

// The digits right at the start of text, nothing skipped; none give 0.
std::int16_t config_digit_run(std::string_view text);
