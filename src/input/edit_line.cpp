/*
 * Runs the line editor's engine against the machine. Each pass of the loop takes at most one key
 * or byte, hands it to the engine, and carries out the resulting operations before the next pass.
 * The field start lives in the loop's function and moves whenever the engine marks a new line.
 */
#include "input/edit_line.h"

#include "comm/timers.h"
#include "input/field_output.h"
#include "input/input_pass.h"
#include "machine/machine.h"
#include "screen/screen.h"
#include "state/host_state.h"

namespace {

// What an input asks of the host beyond its screens.
void carry_out(HostState& hs, EditEvent event) {
  if (event == EditEvent::kChatSwitched) {
    hs.settings.chat_enabled = hs.settings.chat_enabled != 0 ? 0 : 1;
  } else if (event == EditEvent::kChatCalled && hs.operator_keys.chat != nullptr) {
    hs.operator_keys.chat(hs);
  }
}

}  // namespace

std::int16_t run_line_editor(HostState& hs, LineEditor& editor, std::int32_t timeout_ms) {
  ConsolePosition start = screen_where(hs);
  EditOutput out;
  editor.start(out);
  apply_edit(hs, out, start);
  input_begins(hs);

  while (!editor.result()) {
    out.ops.clear();
    EditEvent event = EditEvent::kNone;
    const InputKey key = next_input_key(hs);
    if (key.from == InputKey::From::kKeyboard) {
      event = editor.local_key(key.code, key.scan, out);
    } else if (key.from == InputKey::From::kCaller) {
      event = editor.remote_byte(static_cast<std::uint8_t>(key.code), out);
    } else {
      if (watched_carrier_lost(hs)) {
        // The engine only sets its result to -1 here and asks for no output, so leaving before
        // apply_edit drops nothing.
        editor.carrier_lost();
        break;
      }
      // This comes before the deadline is tested, or a deadline set before the last key could end
      // the input.
      if (editor.quiet()) deadline_set(hs, timeout_ms);
      if (hs.machine->termination() != 0) {
        event = editor.told_to_end(out);
      } else if (deadline_passed(hs) != 0) {
        event = editor.deadline_passed(out);
      } else {
        hs.machine->idle();
        continue;
      }
    }
    // Output goes first: the bell that calls the operator is sent before the chat runs.
    apply_edit(hs, out, start);
    carry_out(hs, event);
  }
  return *editor.result();
}

std::int16_t edit_line(HostState& hs, std::int16_t width, std::int16_t mode,
                       std::int32_t timeout_ms) {
  LineEditor editor(hs.lines, width, mode);
  return run_line_editor(hs, editor, timeout_ms);
}
