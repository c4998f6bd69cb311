/*
 * Writes each line straight into video memory in hs.text_attr, choosing the ringback and chat
 * texts from the settings at the moment of the call.
 */
#include "screen/waiting_screen.h"

#include "screen/screen.h"
#include "state/host_state.h"

void waiting_screen(HostState& hs) {
  const std::int16_t a = hs.text_attr;
  screen_center_text(hs, 7, 1, 80, a, " Corvalen Plus - V1.11 ");
  screen_center_text(hs, 11, 1, 80, a, "Waiting for Ring");
  screen_center_text(hs, 16, 1, 80, a, "Press <RETURN> once for local logon");
  screen_center_text(hs, 17, 1, 80, a, "Press <ESC> to exit Corvalen Plus");
  // These texts are 18 and 22 characters, so going from the longer to the shorter needs a cleared
  // row.
  screen_center_text(hs, 12, 1, 80, a, hs.settings.ringback == 1 ? " Ringback Enabled " : " Ringback Not Enabled ");
  // Both texts are 20 characters, so either overwrites the other.
  screen_center_text(hs, 14, 1, 80, a, hs.settings.chat_enabled == 1 ? "Chat Mode <ENABLED> " : "Chat Mode <DISABLED>");
  screen_center_text(hs, 20, 1, 80, a, "Press <F1> to toggle Chat Mode");
}
