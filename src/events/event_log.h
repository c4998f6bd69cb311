#pragma once
// The call event's entries go into its log block only while logging is on.

#include <initializer_list>
#include <string_view>

#include "log/entries.h"

struct HostState;

void event_log(HostState& hs, LogEntry entry, std::initializer_list<std::string_view> values = {});
