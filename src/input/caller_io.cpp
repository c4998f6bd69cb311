/*
 * Puts text on the console and the line, reads typed lines and splits them into words. Output goes
 * to the console first and to the modem only when to_line allows it. read_line leaves keys, echo
 * and time-outs to a LineEditor, while read_local_line runs its own loop over the local keyboard
 * with a LineField.
 */
#include "input/caller_io.h"

#include "comm/modem.h"
#include "input/edit_line.h"
#include "input/field_output.h"
#include "input/line_field.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "screen/screen.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

constexpr int kBackspace = 8;
constexpr int kBell = 7;

void print_char(HostState& hs, char c) { console_print(hs, std::string_view(&c, 1)); }

bool to_line(const HostState& hs) { return hs.session.local_mode == 0 && hs.port != nullptr; }

int wait_key(HostState& hs) { return keyboard_wait_key(*hs.machine); }

bool is_word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

void say(HostState& hs, std::string_view text) {
  console_print(hs, text);
  if (to_line(hs)) modem_send(hs, text, 1000);
}

void say_newlines(HostState& hs, std::int16_t count, std::int16_t bell) {
  for (int i = 0; i < count; ++i) {
    console_print(hs, "\n");
    if (to_line(hs)) modem_send(hs, "\r\n", 1000);
  }
  if (bell == 1) {
    const char bel = static_cast<char>(kBell);
    print_char(hs, bel);
    echo_to_caller(hs, std::string_view(&bel, 1));
  }
}

std::int16_t read_line(HostState& hs, std::int16_t m, std::string& line, std::int16_t echo,
                       std::int32_t timeout_ms) {
  LineEditor editor(OneLine{m, echo, hs.session.local_mode != 0});
  const std::int16_t r = run_line_editor(hs, editor, timeout_ms);
  // Filled whatever the result, so a caller must look at r before using the text.
  line = editor.text();
  return r;
}

void read_local_line(HostState& hs, std::int16_t m, std::string& line, std::int16_t echo) {
  LineField field(FieldKind::kLocal, m, line);
  ConsolePosition start = screen_where(hs);
  for (;;) {
    int key = wait_key(hs);
    if (key < 0 || key == pc_key::kReturn) break;
    if (key == pc_key::kExtended) {
      // An extended key arrives as two reads; the second is taken here so that it is not edited in
      // as a character.
      if (wait_key(hs) < 0) break;  // the scan code; the key is ignored
      continue;
    }
    if (key != kBackspace && !field.takes(key)) continue;
    edit_key(hs, field, start, key, echo == kEchoChars ? static_cast<char>(key) : '*');
  }
  field.end();
  line = field.text();
}

// With "D  FOO 2", start 0 gives "D" and returns 3, start 3 gives "FOO" and returns 7, and start 7
// gives "2" and returns 0. A following word cannot begin at 0, so 0 is free to mean none. line
// must not view out, which is cleared first.
std::int16_t next_word(std::string& out, std::string_view line, std::int16_t start) {
  out.clear();
  line = line.substr(0, line.find('\0'));
  const std::size_t n = line.size();
  std::size_t i = start > 0 ? static_cast<std::size_t>(start) : 0;
  while (i < n && !is_word_char(line[i])) ++i;
  if (i >= n) return 0;
  while (i < n && is_word_char(line[i])) out += line[i++];
  if (i >= n) return 0;
  while (i < n && !is_word_char(line[i])) ++i;
  return i < n ? static_cast<std::int16_t>(i) : 0;
}
