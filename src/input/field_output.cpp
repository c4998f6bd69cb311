/*
 * Carries out an edit's operations strictly in list order, because a cursor move counts from the
 * field start, which an earlier operation of the same list may have moved.
 */
#include "input/field_output.h"

#include "comm/serial_port.h"
#include "input/caller_io.h"
#include "state/console_print.h"
#include "state/host_state.h"

void echo_to_caller(HostState& hs, std::string_view bytes) {
  if (hs.session.local_mode != 0 || hs.port == nullptr) return;
  for (char c : bytes) port_put_byte(hs, static_cast<std::uint8_t>(c), *hs.port);
}

void apply_edit(HostState& hs, const EditOutput& out, ConsolePosition& start) {
  for (const EditOp& op : out.ops) {
    switch (op.kind) {
      case EditOpKind::kEcho: echo_to_caller(hs, op.text); break;
      case EditOpKind::kPrint: console_print(hs, op.text); break;
      case EditOpKind::kGoTo:
        // Columns count from the field start: with the start at column 3, field column 5 is screen
        // column 8.
        screen_goto(hs, start.row, static_cast<std::int16_t>(start.column + op.column));
        break;
      case EditOpKind::kMarkStart: start = screen_where(hs); break;
      case EditOpKind::kSay: say(hs, op.text); break;
      case EditOpKind::kNewline: say_newlines(hs, 1, op.bell ? 1 : 0); break;
    }
  }
}

// The key must have passed takes() unless it is a backspace, since type() stores whatever it gets.
void edit_key(HostState& hs, LineField& field, ConsolePosition& start, int key, char shown) {
  EditOutput out;
  if (key == '\b') {
    field.backspace(out);
  } else {
    field.type(static_cast<char>(key), shown, out);
  }
  apply_edit(hs, out, start);
}
