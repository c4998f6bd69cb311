/*
 * Reads and changes the process's own environment, and searches its PATH through env_get, so a
 * PATH changed with env_set counts from the next search.
 */
#include "machine/environment.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

std::optional<std::string> env_get(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

void env_set(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

std::optional<std::string> find_on_path(std::string_view name) {
  const std::optional<std::string> path = env_get("PATH");
  // A name with a slash is refused, since it could lead out of the directory being searched.
  if (!path || name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::string_view rest = *path;
  for (;;) {
    const std::size_t colon = rest.find(':');
    // Without a colon left, substr takes the whole rest. "/bin::tools" gives "/bin", "" and
    // "tools", of which only "/bin" is absolute.
    const std::filesystem::path dir(rest.substr(0, colon));
    const std::filesystem::path candidate = dir / name;
    std::error_code ec;
    if (dir.is_absolute() && std::filesystem::is_regular_file(candidate, ec) &&
        ::access(candidate.c_str(), R_OK) == 0) {
      return candidate.string();
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}
