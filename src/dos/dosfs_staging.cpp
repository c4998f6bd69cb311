// Upload staging directories: made fresh inside a private directory, read
// and emptied without following anything the program left there, and one
// plain file taken out of them into the file area.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "dos/dosfs.h"

namespace dos {
namespace {

constexpr std::string_view kStagingPrefix = "upload-";
constexpr std::string_view kUniqueSuffix = "XXXXXX";  // mkdtemp's
// A tree deeper than this is left for the operator; no receiver makes one.
constexpr int kMaxDepth = 64;

// Staging directories are only ever upload-XXXXXX in a private directory:
// nothing else is ever emptied here.
bool is_staging(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  const std::string_view leaf = std::string_view(path).substr(slash + 1);
  const std::string_view parent = std::string_view(path).substr(0, slash);
  const std::size_t up = parent.rfind('/');
  return leaf.size() == kStagingPrefix.size() + kUniqueSuffix.size() &&
         leaf.substr(0, kStagingPrefix.size()) == kStagingPrefix && up != std::string_view::npos &&
         parent.substr(up + 1) == kPrivateDirName;
}

bool plain_host_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

int open_dir_at(int at, const char* name) {
  return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A plain file with no other name: a hard link would bring another file of
// the host into the file area.
bool is_single_file(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

bool remove_entry(int dirfd, const char* name, int depth);

// Everything in the directory name of at.
bool empty_dir(int at, const char* name, const struct stat& st, int depth) {
  // A directory the program closed to itself is opened again: it is its own.
  if ((st.st_mode & S_IRWXU) != S_IRWXU) ::fchmodat(at, name, S_IRWXU, 0);
  int fd = open_dir_at(at, name);
  if (fd < 0) return false;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return false;
  }
  std::vector<std::string> names;
  while (dirent* de = ::readdir(d)) {
    const std::string_view n = de->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  bool ok = true;
  for (const std::string& n : names) ok = remove_entry(::dirfd(d), n.c_str(), depth) && ok;
  ::closedir(d);
  return ok;
}

bool remove_entry(int dirfd, const char* name, int depth) {
  struct stat st;
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) {
    if (depth >= kMaxDepth) return false;
    const bool emptied = empty_dir(dirfd, name, st, depth + 1);
    return ::unlinkat(dirfd, name, AT_REMOVEDIR) == 0 && emptied;
  }
  return ::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT;
}

}  // namespace

std::optional<std::string> Fs::make_staging_dir(std::string_view dos_dir) {
  auto priv = private_dir(dos_dir, true);
  if (!priv) return std::nullopt;
  std::string path = *priv + "/";
  path += kStagingPrefix;
  path += kUniqueSuffix;
  if (::mkdtemp(path.data()) == nullptr) return std::nullopt;
  return path;
}

std::vector<StagedEntry> Fs::list_staging(const std::string& staging) const {
  std::vector<StagedEntry> out;
  if (!is_staging(staging)) return out;
  int fd = open_dir_at(AT_FDCWD, staging.c_str());
  if (fd < 0) return out;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return out;
  }
  while (dirent* de = ::readdir(d)) {
    const std::string_view n = de->d_name;
    if (n == "." || n == "..") continue;
    struct stat st;
    StagedEntry e;
    e.name = n;
    e.regular = ::fstatat(::dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && is_single_file(st);
    out.push_back(std::move(e));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(),
            [](const StagedEntry& a, const StagedEntry& b) { return a.name < b.name; });
  return out;
}

bool Fs::adopt_staged(const std::string& staging, std::string_view name, std::string_view dos_path) {
  const ChangesNames changes(*this);
  if (!is_staging(staging) || !plain_host_name(name)) return false;
  auto target = new_entry_path(dos_path);
  if (!target) return false;
  int dirfd = open_dir_at(AT_FDCWD, staging.c_str());
  if (dirfd < 0) return false;
  const std::string from(name);
  struct stat before;
  bool moved = ::fstatat(dirfd, from.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0 && is_single_file(before);
  moved = moved && rename_no_replace(dirfd, from.c_str(), target->c_str());
  ::close(dirfd);
  if (!moved) return false;

  // What moved must be what was looked at.
  int fd = ::open(target->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat after;
  const bool same = fd >= 0 && ::fstat(fd, &after) == 0 && is_single_file(after) &&
                    after.st_dev == before.st_dev && after.st_ino == before.st_ino;
  if (same) ::fchmod(fd, after.st_mode & 0666);
  if (fd >= 0) ::close(fd);
  if (!same) ::unlink(target->c_str());
  return same;
}

bool Fs::remove_staging_dir(const std::string& staging) {
  if (!is_staging(staging)) return false;
  const std::size_t slash = staging.rfind('/');
  const std::string parent = staging.substr(0, slash);
  const std::string leaf = staging.substr(slash + 1);
  int fd = open_dir_at(AT_FDCWD, parent.c_str());
  if (fd < 0) return false;
  const bool ok = remove_entry(fd, leaf.c_str(), 0);
  ::close(fd);
  // Only an empty one goes: the log's scratch files may live there too.
  ::rmdir(parent.c_str());
  return ok;
}

}  // namespace dos
