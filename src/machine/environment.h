#pragma once
// The host's program environment, which the programs it starts inherit, and
// the search along its PATH.

#include <optional>
#include <string>
#include <string_view>

// The variable's value; none when it is not set.
std::optional<std::string> env_get(const std::string& name);
// Sets the variable, or removes it when value is none.
void env_set(const std::string& name, const std::optional<std::string>& value);

// The first directory of PATH holding a regular file of exactly that name
// that the host may read, as that file's path; none when no directory does.
// Only absolute directories count: an empty or relative entry would name
// wherever the host happens to run.
std::optional<std::string> find_on_path(std::string_view name);
