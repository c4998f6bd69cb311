/*
 * Reads the state letter from the process's stat file in /proc; a file that cannot be opened or
 * read counts as no process.
 */
#include "sim/process_alive.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

bool process_alive(pid_t pid) {
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0) return false;
  const std::string_view text(buf, static_cast<std::size_t>(n));
  // The command name in parentheses may itself hold a ')', so the last one is sought; the state
  // letter follows after one space.
  const std::size_t close = text.rfind(')');
  return close != std::string_view::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}
