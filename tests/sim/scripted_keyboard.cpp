/*
 * Queues key codes and hands them out in order, with -1 for an empty queue.
 */
#include "sim/scripted_keyboard.h"

int ScriptedKeyboard::read_key() {
  if (codes_.empty()) return -1;
  int c = codes_.front();
  codes_.pop_front();
  return c;
}

void ScriptedKeyboard::type(std::string_view text) {
  // The cast keeps bytes above 127 from turning negative.
  for (char c : text) codes_.push_back(static_cast<unsigned char>(c));
}

void ScriptedKeyboard::press_extended(int scan_code) {
  codes_.push_back(pc_key::kExtended);
  codes_.push_back(scan_code);
}
