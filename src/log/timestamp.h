#pragma once
// The host's one form of a date and time: "Sun Jan 05 14:03:09 1992".
// The activity log, the mail headers and the TIME command all print it.

#include <string>

#include "machine/clock.h"

// The timestamp without a line end of its own; a field out of range (a
// weekday of 9, a month of 0) prints as "???" or is clamped into its digits
// rather than read past a table.
std::string timestamp_text(const WallTime& t);
