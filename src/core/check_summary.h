#pragma once
// The report of --check on a configuration that read clean: what start-up
// took from it, passwords left out, and what it would change on disk; and
// the warnings said of any file.

#include <string>
#include <string_view>

#include "core/startup.h"

struct HostState;

// The summary, "\n" line ends; line says what the configured port leads to
// (empty: not said).
std::string check_summary(const HostState& hs, const StartupCheck& check, std::string_view line);

// What --check warns of, "\n" line ends; empty when nothing. whole_file:
// the reader read the file to its end without a problem; otherwise only the
// warnings about its lines as they stand are said.
std::string check_warnings(HostState& hs, const StartupCheck& check, bool whole_file);
