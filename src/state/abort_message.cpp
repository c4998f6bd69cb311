/*
 * Stores the abort message; a flag held by the caller keeps later errors from replacing the first.
 */
#include "state/abort_message.h"

#include "state/host_state.h"

void set_abort_message(HostState& hs, std::string_view text) {
  hs.abort_message.assign_cut(text);
}

void set_first_error(HostState& hs, bool& failed, std::string_view text) {
  if (failed) return;
  failed = true;
  set_abort_message(hs, text);
}
