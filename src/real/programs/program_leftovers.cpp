#include "real/programs/program_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// The state, parent and session of /proc/PID/stat, after the command name,
// which may hold blanks and parentheses of its own. A process that ends
// while it is read is not there.
bool read_stat(const std::string& dir, char* state, long* ppid, long* session) {
  const int fd = ::open((dir + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  const std::string_view text(buf, static_cast<std::size_t>(n));
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) return false;
  long pgrp = 0;
  buf[n] = '\0';
  return std::sscanf(buf + close + 1, " %c %ld %ld %ld", state, ppid, &pgrp, session) == 4;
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

// Whether the keeper has any child left (all the program's descendants are
// its children or theirs). True too when the kernel does not tell.
bool has_children(pid_t keeper) {
  const std::string path = "/proc/" + std::to_string(keeper) + "/task/" + std::to_string(keeper) + "/children";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ::access(("/proc/" + std::to_string(keeper)).c_str(), F_OK) == 0;
  char c = 0;
  const ssize_t n = ::read(fd, &c, 1);
  ::close(fd);
  return n != 0;
}

struct Entry {
  pid_t pid;
  long session;
  std::string dir;
};

}  // namespace

std::vector<pid_t> program_leftovers(pid_t keeper, pid_t session, const std::string& tty) {
  std::vector<pid_t> found;
  // Without a terminal to look for, everything left is the keeper's: a
  // keeper gone, or with no child, leaves nothing to look through /proc for.
  if (tty.empty() && (keeper <= 0 || !has_children(keeper))) return found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  const pid_t self = ::getpid();
  std::vector<Entry> live;
  std::unordered_map<long, long> parent;
  while (dirent* de = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(de->d_name, &end, 10);
    if (end == de->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
    std::string dir = std::string("/proc/") + de->d_name;
    char state = 0;
    long ppid = 0;
    long sid = 0;
    if (!read_stat(dir, &state, &ppid, &sid)) continue;
    parent[pid] = ppid;
    if (state != 'Z' && pid != keeper) live.push_back({static_cast<pid_t>(pid), sid, std::move(dir)});
  }
  ::closedir(proc);
  // Whether the keeper is among its ancestors; no chain is longer than the
  // processes there are.
  auto kept = [&](long pid) {
    for (std::size_t hops = 0; keeper > 0 && hops <= parent.size(); ++hops) {
      const auto up = parent.find(pid);
      if (up == parent.end()) return false;
      pid = up->second;
      if (pid == keeper) return true;
    }
    return false;
  };
  for (const Entry& e : live) {
    if (kept(e.pid) || e.session == session || (!tty.empty() && holds(e.dir, tty))) found.push_back(e.pid);
  }
  return found;
}
