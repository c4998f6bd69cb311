/*
 * Polls the keyboard and the port for the input loops and tells them when a watched carrier has
 * gone.
 */
#include "input/input_pass.h"

#include "comm/serial_port.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "state/host_state.h"

InputKey next_input_key(HostState& hs) {
  InputKey key;
  Keyboard& kb = *hs.machine->keyboard;
  if (kb.key_waiting()) {
    key.from = InputKey::From::kKeyboard;
    key.code = kb.read_key();
    if (key.code == pc_key::kExtended) {
      // The second half is waited for if need be, or a later pass would take the scan code for a
      // plain key.
      key.scan = kb.key_waiting() ? kb.read_key() : keyboard_wait_key(*hs.machine);
    }
  } else if (hs.port != nullptr) {
    key.code = port_get_byte(*hs.port);
    // A negative code leaves `from` at kNothing, an empty pass.
    if (key.code >= 0) key.from = InputKey::From::kCaller;
  }
  return key;
}

void input_begins(HostState& hs) {
  if (hs.port != nullptr) port_echo_reading(*hs.port);
}

bool watched_carrier_lost(HostState& hs) {
  if (hs.settings.carrier_watch != 1 || hs.session.local_mode != 0 || hs.port == nullptr) return false;
  hs.session.carrier_present = static_cast<std::int16_t>(port_carrier(*hs.port));
  return hs.session.carrier_present == 0;
}
