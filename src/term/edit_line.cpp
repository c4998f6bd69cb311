/*
 * Drives a LineEditor until it has a result. Each pass hands it one local key, one byte from the
 * port or a time event, and apply_edit then carries out what the editor left in the EditOutput,
 * given the cursor position read at entry.
 */
#include "term/edit_line.h"

#include "comm/serial_port.h"
#include "comm/timers.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "screen/screen.h"
#include "state/host_state.h"
#include "term/field_output.h"

std::int16_t edit_line(HostState& hs, std::int16_t width, std::int16_t mode,
                       std::int32_t timeout_ms) {
  LineEditor editor(hs.lines, width, mode);
  ConsolePosition start = screen_where(hs);
  EditOutput out;
  editor.start(out);
  apply_edit(hs, out, start);

  while (!editor.result()) {
    out.ops.clear();
    // A key at the host's keyboard is taken first; the caller's byte then
    // stays in the ring for the next pass.
    Keyboard* kb = hs.machine->keyboard;
    int byte = -1;
    if (kb != nullptr && kb->key_waiting()) {
      int code = kb->read_key();
      int scan = 0;
      // An extended key takes two reads; left unread, its scan code would be taken for a key of
      // its own on the next pass.
      if (code == pc_key::kExtended) scan = kb->key_waiting() ? kb->read_key() : keyboard_wait_key(*hs.machine);
      editor.local_key(code, scan, out);
    } else if (hs.port != nullptr && (byte = port_get_byte(*hs.port)) >= 0) {
      editor.remote_byte(static_cast<std::uint8_t>(byte), out);
    } else {
      // Reached only when no key or byte is waiting, so input already received is handled before a
      // lost carrier ends the edit.
      if (hs.carrier_watch == 1 && hs.local_mode == 0 && hs.port != nullptr) {
        hs.carrier_present = static_cast<std::int16_t>(port_carrier(*hs.port));
        if (hs.carrier_present == 0) {
          editor.carrier_lost();
          break;
        }
      }
      if (editor.quiet()) deadline_set(hs, timeout_ms);
      if (hs.machine->termination() != 0) {
        editor.told_to_end(out);
      } else if (deadline_passed(hs) != 0) {
        editor.deadline_passed(out);
      } else {
        hs.machine->idle();
        continue;
      }
    }
    apply_edit(hs, out, start);
  }
  // The carrier break also lands here, so carrier_lost must have set a result.
  return *editor.result();
}
