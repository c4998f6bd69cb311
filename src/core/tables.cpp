#include "core/tables.h"

#include "state/host_state.h"

int tables_prepare(HostState& hs, int allocate) {
  for (AccessRule& rule : hs.tables.access_rules) rule = AccessRule{};
  for (UserAccount& user : hs.tables.users) user = UserAccount{};
  if (allocate == 1) {
    for (ExternalProtocol& protocol : hs.tables.protocols) protocol = ExternalProtocol{};
  }
  for (CallEvent& event : hs.tables.call_events) event = CallEvent{};
  return 0;
}
