#pragma once
// The keywords of CORVALEN.CFG as the reader knows them, and what --check
// says of a line that starts with none of them.

#include <string_view>
#include <vector>

#include "config/config_report.h"

// The keywords, in the order the reader tests them (its own table).
std::vector<std::string_view> config_keywords();
// The keyword a line starts with, matched as the reader matches it; empty
// when none.
std::string_view config_keyword_at(std::string_view line);

// Edits (a character put in, left out or changed) that turn a into b,
// without regard to the case of a to z.
int config_edit_distance(std::string_view a, std::string_view b);
// The keyword nearest to word, the first of the table among equals; empty
// when none is near enough to be what was meant.
std::string_view config_nearest_keyword(std::string_view word);

// A line that starts with no keyword: false when it says nothing (white
// space only, or a comment after white space); otherwise *out holds its kind,
// its first word and the keyword meant. The line number is left to the caller.
bool config_odd_line(std::string_view line, ConfigOddLine* out);
