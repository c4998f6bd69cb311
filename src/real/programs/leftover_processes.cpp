/*
 * Lists the processes still tied to a program's terminal, by session or by an open descriptor,
 * from one pass over /proc. terminal_holders() filters the entries, read_stat() parses the state
 * and session, and holds() compares descriptor links with the terminal's path. A process whose
 * stat cannot be read is left out, and one whose descriptors cannot be listed can still match by
 * session.
 */
#include "real/programs/leftover_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// The state and session of /proc/PID/stat, after the command name, which
// may hold blanks and parentheses of its own. A process that ends while it
// is read is not there.
bool read_stat(const std::string& dir, char* state, long* session) {
  const int fd = ::open((dir + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  // One byte is kept back for the zero that sscanf() needs at buf[n].
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  const std::string_view text(buf, static_cast<std::size_t>(n));
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) return false;
  long ppid = 0;
  long pgrp = 0;
  buf[n] = '\0';
  // All four conversions must succeed: " S 1 40 40" gives state S and session 40, while a text cut
  // short returns false.
  return std::sscanf(buf + close + 1, " %c %ld %ld %ld", state, &ppid, &pgrp, session) == 4;
}

bool holds(const std::string& dir, const std::string& tty) {
  DIR* d = ::opendir((dir + "/fd").c_str());
  if (d == nullptr) return false;
  bool found = false;
  char target[256];
  while (!found) {
    dirent* de = ::readdir(d);
    if (de == nullptr) break;
    if (de->d_name[0] == '.') continue;
    const std::string link = dir + "/fd/" + de->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    found = n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == tty;
  }
  ::closedir(d);
  return found;
}

}  // namespace

std::vector<pid_t> terminal_holders(pid_t session, const std::string& tty) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  const pid_t self = ::getpid();
  while (dirent* de = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(de->d_name, &end, 10);
    // Rejects names that are not wholly a positive number, such as "self", and the host itself,
    // which may hold the terminal too.
    if (end == de->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
    const std::string dir = std::string("/proc/") + de->d_name;
    char state = 0;
    long sid = 0;
    if (!read_stat(dir, &state, &sid) || state == 'Z') continue;
    // An empty tty turns the descriptor check off, leaving the session as the one criterion.
    if (sid == session || (!tty.empty() && holds(dir, tty))) found.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return found;
}
