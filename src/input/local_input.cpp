/*
 * Reads a line from the host's keyboard, blocking for each key and editing through a LineField,
 * and gives the helpers that cut or clear buffers.
 */
#include "input/local_input.h"

#include <algorithm>

#include "input/field_output.h"
#include "input/line_field.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "screen/screen.h"
#include "state/host_state.h"

namespace {

int wait_key(HostState& hs) { return keyboard_wait_key(*hs.machine); }

}  // namespace

std::string read_console_line(HostState& hs, std::int16_t m, std::string_view initial) {
  LineField field(FieldKind::kLocal, m, initial);
  ConsolePosition start = screen_where(hs);
  for (;;) {
    int key = wait_key(hs);
    if (key < 0 || key == pc_key::kReturn) break;
    if (key == pc_key::kExtended) {
      // The scan code is taken even for a key without a use here, or the next round would read it
      // as typed text.
      int scan = wait_key(hs);
      if (scan < 0) break;
      if (scan == pc_key::kAltC && hs.operator_keys.shell != nullptr) hs.operator_keys.shell(hs);
      continue;
    }
    if (key != pc_key::kBackspace && !field.takes(key)) continue;
    edit_key(hs, field, start, key, static_cast<char>(key));
  }
  field.end();
  return std::string(field.text());
}

void strip_line_end(std::int16_t n, std::string& line) {
  // Looks at n + 1 positions at most, and at none when n is negative. With n = 4, "ab\r\n" has
  // only four to look at and is cut to "ab".
  const std::size_t end = std::min<std::size_t>(n < 0 ? 0 : static_cast<std::size_t>(n) + 1,
                                                line.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (line[i] == '\r' || line[i] == '\n') {
      line.resize(i);
      return;
    }
  }
}

void zero_fill(std::int16_t count, std::span<std::uint8_t> buffer) {
  // Must come before the std::min below, where a count of -1 would become a huge unsigned number
  // and clear the whole buffer.
  if (count <= 0) return;
  std::fill_n(buffer.begin(), std::min<std::size_t>(buffer.size(), count), 0);
}

void zero_fill(std::int16_t count, std::span<char> buffer) {
  if (count <= 0) return;
  std::fill_n(buffer.begin(), std::min<std::size_t>(buffer.size(), count), '\0');
}
