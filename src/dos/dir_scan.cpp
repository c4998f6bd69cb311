// Reading a host directory: one look at each entry gives its kind, size,
// times and the birth time that orders the DOS names. A symbolic link
// counts only when its canonical target lies inside the drive; anything
// that is not a plain file or directory (devices, pipes, sockets) is left
// out, so a caller can neither leave the drive nor block the host on a pipe.

#include "dos/dir_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "dos/dos_names.h"

namespace dos {
namespace {

std::uint8_t attributes(int dirfd, const char* at_name, std::string_view name, mode_t mode) {
  std::uint8_t attr = 0;
  if (S_ISDIR(mode)) {
    attr |= kDirectory;
  } else {
    attr |= kArchive;
    if ((mode & S_IWUSR) == 0 || faccessat(dirfd, at_name, W_OK, AT_EACCESS) != 0) {
      attr |= kReadOnly;
    }
  }
  if (!name.empty() && name.front() == '.') attr |= kHidden;
  return attr;
}

}  // namespace

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::optional<std::string> canonical(const std::string& path) {
  char* p = ::realpath(path.c_str(), nullptr);
  if (p == nullptr) return std::nullopt;
  std::string out(p);
  std::free(p);
  return out;
}

bool inside(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path.front() == '/';
  return path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

std::optional<HostEntry> describe_entry(int dirfd, const std::string& dir, const std::string& root,
                                        const std::string& host_name, std::int64_t* age, Seen* seen) {
  const std::string target = join(dir, host_name);
  const char* at_name = dirfd == AT_FDCWD ? target.c_str() : host_name.c_str();
  struct statx stx;
  if (seen != nullptr) *seen = Seen::kNot;
  if (statx(dirfd, at_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) return std::nullopt;
  // 0 where the file system keeps no birth time: then the host names alone
  // order the DOS names.
  if (age != nullptr) {
    *age = (stx.stx_mask & STATX_BTIME) != 0
               ? static_cast<std::int64_t>(stx.stx_btime.tv_sec) * 1000000000 + stx.stx_btime.tv_nsec
               : 0;
  }
  HostEntry e;
  e.host_name = host_name;
  e.target = target;
  mode_t mode = stx.stx_mode;
  if (seen != nullptr) *seen = S_ISLNK(mode) ? Seen::kLink : Seen::kEntry;
  std::int64_t size = static_cast<std::int64_t>(stx.stx_size);
  std::int64_t mtime = stx.stx_mtime.tv_sec;
  if (S_ISLNK(mode)) {
    struct stat st;
    auto real = canonical(target);
    if (!real || !inside(*real, root) || ::stat(real->c_str(), &st) != 0) return std::nullopt;
    e.link = true;
    e.target = *real;
    mode = st.st_mode;
    size = static_cast<std::int64_t>(st.st_size);
    mtime = static_cast<std::int64_t>(st.st_mtime);
  }
  if (!S_ISREG(mode) && !S_ISDIR(mode)) return std::nullopt;
  e.dos.attr = attributes(dirfd, at_name, host_name, mode);
  e.dos.size = S_ISREG(mode) ? size : 0;
  e.dos.mtime = mtime;
  return e;
}

DirScan scan_dir(const std::string& dir, const std::string& root) {
  DirScan out;
  std::vector<std::int64_t> ages;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return out;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return out;
  }
  out.complete = true;
  for (;;) {
    errno = 0;
    dirent* de = readdir(d);
    if (de == nullptr) {
      if (errno != 0) out.complete = false;
      break;
    }
    std::string name = de->d_name;
    if (name == "." || name == ".." || is_host_private(name)) continue;
    std::int64_t age = 0;
    Seen seen = Seen::kNot;
    std::optional<HostEntry> e = describe_entry(fd, dir, root, name, &age, &seen);
    if (!e) {
      // A link may count again once its target does; nothing else changes
      // what it is without changing the directory.
      if (seen == Seen::kLink) out.links_left_out.push_back(std::move(name));
      if (seen == Seen::kNot) out.complete = false;
      continue;
    }
    ages.push_back(age);
    out.entries.push_back(std::move(*e));
  }
  closedir(d);

  std::vector<std::string> names;
  names.reserve(out.entries.size());
  for (const HostEntry& e : out.entries) names.push_back(e.host_name);
  std::vector<std::string> dos_names = assign_dos_names(names, ages);
  for (std::size_t i = 0; i < out.entries.size(); ++i) out.entries[i].dos.name = std::move(dos_names[i]);
  std::sort(out.entries.begin(), out.entries.end(),
            [](const HostEntry& a, const HostEntry& b) { return a.dos.name < b.dos.name; });
  return out;
}

}  // namespace dos
