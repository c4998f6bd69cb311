// Until the line editor lands (it replaces this file): no text can be
// typed, so every message is abandoned at its first line, as an empty
// first line abandons it.

#include "term/edit_line.h"

std::int16_t edit_line(HostState&, std::int16_t, std::int16_t, std::int32_t) { return -1; }

std::int16_t wrap_tail(BoundedText<84>&, BoundedText<84>& next) {
  next.clear();
  return 0;
}
