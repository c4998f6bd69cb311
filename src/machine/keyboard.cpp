/*
 * Polls for a key between idle turns; one already waiting beats termination.
 */
#include "machine/keyboard.h"

#include "machine/machine.h"

int keyboard_wait_key(Machine& machine) {
  while (!machine.keyboard->key_waiting()) {
    if (machine.termination() != 0) return -1;
    machine.idle();
  }
  return machine.keyboard->read_key();
}
