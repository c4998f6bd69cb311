#pragma once
// The video memory's text as plain lines, for what the terminal shows after
// the host has ended (a DOS program left its last screen standing) and for
// tests and traces.

#include <string>

#include "pc/video_memory.h"

// Rows 1 to the last row that is not blank, trailing blanks cut, each ended
// by '\n'; CP437 as UTF-8 or, with utf8 false, as ASCII approximations.
std::string screen_text(const VideoMemory& video, bool utf8);
// One row (1..25) as it reads, trailing blanks kept, CP437 bytes unchanged.
std::string screen_row(const VideoMemory& video, int row);
