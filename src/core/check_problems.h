#pragma once
// What --check says of a faulty configuration beside the host's own
// message: the line of CORVALEN.CFG the message is about and what is wrong
// there, then every other line the reader refused.

#include <string>
#include <string_view>

#include "config/config_report.h"

struct HostState;

// "CORVALEN.CFG line 7 (ACCESS)"; "CORVALEN.CFG" for no line.
std::string check_where(ConfigLineRef at);

// After a read that failed, "\n" line ends; empty when the reader did not
// run. The abort message is the host's message.
std::string check_problems(const HostState& hs, const ConfigReport& report);

// A directory that start-up could not enter (its message in the abort
// message), with the line that names it and why.
std::string check_directory_problem(const HostState& hs, ConfigLineRef at, std::string_view path);
