#pragma once
// The report of --check on a configuration that read clean: what start-up
// took from it, passwords left out, and what it would change on disk.

#include <string>
#include <string_view>

#include "core/startup.h"

struct HostState;

// The summary, "\n" line ends; line says what the configured port leads to
// (empty: not said).
std::string check_summary(HostState& hs, const StartupCheck& check, std::string_view line);
