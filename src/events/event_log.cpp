/*
 * Skips even the formatting of an entry while log_mode is 0.
 */
#include "events/event_log.h"

#include "log/log.h"
#include "state/host_state.h"

void event_log(HostState& hs, LogEntry entry, std::initializer_list<std::string_view> values) {
  if (hs.log_mode != 0) log_write(hs, log_entry(entry, values));
}
