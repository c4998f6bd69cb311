// Stand-in for the few file-layer calls the line's tests make (HostState's
// log file, the start-up directories), for as
// long as the test binary is linked without the real file layer. Every
// definition is weak: once platform/dosfs.cpp is in the link, its own
// definitions take over and this file can go.
#include <filesystem>
#include <string>

#include "platform/dosfs.h"

namespace dos {

__attribute__((weak)) File::~File() {
  if (f_) std::fclose(f_);
}

__attribute__((weak)) Fs::Fs(const std::string& start_dir) {
  drives_[2].root = start_dir;
  drives_[2].cwd = "\\";
  drives_[2].mapped = true;
}

__attribute__((weak)) bool Fs::map_drive(char letter, const std::string& host_dir, std::string* err) {
  int d = (letter | 0x20) - 'a';
  if (d < 0 || d >= 26 || !std::filesystem::is_directory(host_dir)) {
    if (err) *err = "no such directory: " + host_dir;
    return false;
  }
  drives_[d] = Drive{host_dir, "\\", true};
  return true;
}

__attribute__((weak)) int Fs::current_drive() const { return current_; }

__attribute__((weak)) bool Fs::select_drive(int drive) {
  if (drive < 0 || drive >= 26 || !drives_[drive].mapped) return false;
  current_ = drive;
  return true;
}

__attribute__((weak)) bool Fs::change_dir(std::string_view path) {
  int d = current_;
  if (path.size() >= 2 && path[1] == ':') {
    d = (path[0] | 0x20) - 'a';
    path.remove_prefix(2);
  }
  if (d < 0 || d >= 26 || !drives_[d].mapped || path.find("..") != std::string_view::npos) return false;
  std::string cwd = path.starts_with('\\') ? std::string(path) : drives_[d].cwd + "\\" + std::string(path);
  std::string host = drives_[d].root;
  for (char c : cwd) host += c == '\\' ? '/' : c;
  if (!std::filesystem::is_directory(host)) return false;
  drives_[d].cwd = cwd;
  return true;
}

}  // namespace dos
