/*
 * Reads a line typed at the host's keyboard, and holds helpers that cut a line at its CR or LF and
 * zero the front of a buffer. In read_console_line the NULs in the buffer carry state: backspace
 * uses them to tell an unused position from a full line.
 */
#include "term/local_input.h"

#include <algorithm>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "screen/screen.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

int wait_key(HostState& hs) { return keyboard_wait_key(*hs.machine); }

}  // namespace

std::string read_console_line(HostState& hs, std::int16_t m, std::string_view initial) {
  const int size = std::max<int>(m, 0);
  // The line as the host's buffer of m + 1 bytes: a character is not
  // followed by a NUL until the line ends.
  std::string buf(static_cast<std::size_t>(size) + 1, '\0');
  // Text beyond m characters is cut, which keeps the final byte NUL.
  std::copy_n(initial.begin(), std::min<std::size_t>(initial.size(), size), buf.begin());
  const int last = size - 1;
  int position = 0;
  const ConsolePosition start = screen_where(hs);
  auto go_to = [&](int pos) {
    screen_goto(hs, start.row, static_cast<std::int16_t>(start.column + pos));
  };

  for (;;) {
    int key = wait_key(hs);
    if (key < 0 || key == pc_key::kReturn) break;
    if (key == pc_key::kExtended) {
      // The scan code is consumed even when the key is ignored, or it would pass for a typed
      // character.
      int scan = wait_key(hs);
      if (scan < 0) break;
      if (scan == pc_key::kAltC && hs.operator_keys.shell != nullptr) hs.operator_keys.shell(hs);
      continue;
    }
    if (key == pc_key::kBackspace) {
      // At most one of the two branches acts. With m = 5 and "abc" typed, position 3 is NUL, so
      // position 2 is cleared; with "abcde" the position stays on 4 and the second branch clears
      // the e.
      if (position <= last && buf[static_cast<std::size_t>(position)] == '\0') {
        position = std::max(position - 1, 0);
        buf[static_cast<std::size_t>(position)] = '\0';
        go_to(position);
        console_print(hs, " ");
        go_to(position);
      }
      if (position == last && buf[static_cast<std::size_t>(position)] != '\0') {
        buf[static_cast<std::size_t>(position)] = '\0';
        console_print(hs, " ");
        go_to(position);
      }
      continue;
    }
    if (key < 0x20 || key > 0x7D || last < 0) continue;
    char c = static_cast<char>(key);
    console_print(hs, std::string_view(&c, 1));
    buf[static_cast<std::size_t>(position)] = c;
    // A full line keeps taking keys on its last character: with m = 3, typing abcd leaves "abd".
    position = std::min(position + 1, last);
    go_to(position);
  }
  // RETURN ends the line behind the position (a full line keeps its last
  // character, which the position stands on).
  if (position + 1 <= size) buf[static_cast<std::size_t>(position) + 1] = '\0';
  return std::string(buf.c_str());
}

// Looks at indexes 0 to n inclusive: n = 2 cuts "ab\r\n" to "ab", while a line end further back
// stays.
void strip_line_end(std::int16_t n, std::string& line) {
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
  // A negative count would turn into a huge size_t below and clear the whole buffer.
  if (count <= 0) return;
  std::fill_n(buffer.begin(), std::min<std::size_t>(buffer.size(), count), 0);
}

void zero_fill(std::int16_t count, std::span<char> buffer) {
  if (count <= 0) return;
  std::fill_n(buffer.begin(), std::min<std::size_t>(buffer.size(), count), '\0');
}
