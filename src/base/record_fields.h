#pragma once
// The fields of a line of the record of calls (calls.log): " key=value",
// so that a tool splits a line at its blanks and a sysop still reads it.
// A value that is empty or holds a blank, a quote, a backslash or '=' is
// written in double quotes, with \" and \\ inside; a control character
// becomes '?', so that no value can end the line or break it in two.

#include <cstdint>
#include <string>
#include <string_view>

std::string record_field(std::string_view key, std::string_view value);
std::string record_field(std::string_view key, std::int64_t value);
