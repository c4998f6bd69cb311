/*
 * Finds the processes that belong to a session or hold a given terminal open, by walking the
 * numeric entries of /proc. read_stat() supplies a process's state and session; when the session
 * differs, holds() goes through its descriptor links, which costs more. Nothing locks the process
 * table meanwhile, so the result is a snapshot: a listed process may have ended by the time the
 * caller uses its id.
 */
#include "platform/terminal_holders.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace {

// The state and session of /proc/PID/stat, after the command name, which
// may hold blanks and parentheses of its own.
bool read_stat(const std::string& dir, char* state, long* session) {
  std::ifstream in(dir + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Searching from the end skips any ')' inside the name: "7 (a) b) S 1 7 7" leaves " S 1 7 7", so
  // the state is S and the session 7.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(text.substr(close + 1));
  long ppid = 0;
  long pgrp = 0;
  return static_cast<bool>(rest >> *state >> ppid >> pgrp >> *session);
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
    // readlink() writes no terminating zero, so n bounds the comparison.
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
    if (end == de->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
    const std::string dir = std::string("/proc/") + de->d_name;
    char state = 0;
    long sid = 0;
    if (!read_stat(dir, &state, &sid) || state == 'Z') continue;
    if (sid == session || (!tty.empty() && holds(dir, tty))) found.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return found;
}
