// Drives, DOS paths and directory entries over host directories.
//
// Every DOS name is looked up in the names a listing of the host directory
// gives (dir_scan), kept while the directory stays as it was (name_index),
// so the names a caller types are exactly the names a listing shows.

#include "dos/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "dos/dir_scan.h"
#include "dos/dos_names.h"

namespace dos {
namespace {

// Where an open descriptor really is, whatever happened to its path since
// it was looked up: the kernel's own name for it, which holds no link, in
// one call (resolving /proc/self/fd/N name by name takes eight). Without
// /proc, or for a name the kernel marks as gone, where the path leads now.
bool fd_inside(int fd, const std::string& path, const std::string& root) {
  constexpr std::string_view kGone = " (deleted)";
  char buf[PATH_MAX];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(proc.c_str(), buf, sizeof buf);
  // readlink cuts a long result without an error, so a completely full buffer may hold half a path
  // and is not used. Something without a path, such as a pipe, does not start with '/'.
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buf && buf[0] == '/') {
    const std::string_view real(buf, static_cast<std::size_t>(n));
    // A live file whose own name ends in this suffix merely takes the slower way through canonical
    // below.
    if (real.size() < kGone.size() || real.substr(real.size() - kGone.size()) != kGone) {
      return inside(std::string(real), root);
    }
  }
  auto real = canonical(path);
  return real && inside(*real, root);
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Skips the leading backslash, so "\" gives no names and "\A\B" gives A and B. This is the reverse
// of how change_dir builds the string.
std::vector<std::string> split_cwd(const std::string& cwd) {
  std::vector<std::string> names;
  std::size_t i = 1;
  while (i < cwd.size()) {
    std::size_t j = cwd.find('\\', i);
    if (j == std::string::npos) j = cwd.size();
    names.push_back(cwd.substr(i, j - i));
    i = j + 1;
  }
  return names;
}

// The root keeps its backslash and nothing else ends in one: drive 2 with no names gives C:\, with
// A and B it gives C:\A\B.
std::string dos_form(int drive, const std::vector<std::string>& names) {
  std::string out(1, static_cast<char>('A' + drive));
  out += ":\\";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.push_back('\\');
    out += names[i];
  }
  return out;
}

int drive_of_letter(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

// Opens a host file by path and checks it is a plain file inside the drive.
int open_checked(const std::string& path, int flags, const std::string& root) {
  // O_NONBLOCK keeps the open from waiting for the other end of a FIFO, and O_NOFOLLOW refuses a
  // link as the last component, since callers pass a path already resolved.
  int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  struct stat st;
  // Type and place are asked of the descriptor, not of the path, because the path may lead
  // elsewhere by now.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !fd_inside(fd, path, root)) {
    ::close(fd);
    return -1;
  }
  // Non-blocking mode was needed for the open alone and is taken off again before the descriptor
  // is used.
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

// DOS text files may end in Ctrl-Z; appending after it would hide the new
// text from every reader, so the marker goes first.
void drop_trailing_ctrl_z(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size <= 0) return;
  unsigned char last = 0;
  // Needs a descriptor that can be read: on a write-only one pread fails and the file stays as it
  // is. One marker is removed, so of two trailing Ctrl-Z the first remains.
  if (pread(fd, &last, 1, st.st_size - 1) == 1 && last == 0x1A) {
    if (ftruncate(fd, st.st_size - 1) != 0) return;
  }
}

}  // namespace

// Takes over fd: it ends up in the File or is closed here, so a caller must not close it after a
// failure. fdopen does not truncate for "wb"; the flags of the earlier open do that.
std::unique_ptr<File> Fs::wrap(int fd, OpenMode mode, FileKind kind) {
  if (mode == OpenMode::kAppend && kind == FileKind::kText) drop_trailing_ctrl_z(fd);
  const char* how = mode == OpenMode::kRead ? "rb" : mode == OpenMode::kWrite ? "wb" : "ab";
  std::FILE* f = fdopen(fd, how);
  if (f == nullptr) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<File>(new File(f, kind));
}

// Compares the beginning alone, so longer names that start with kPrivateDirName count as well.
// Only the host name is lowered, so the constant must hold no upper-case letter.
bool is_host_private(std::string_view host_name) {
  if (host_name.size() < kPrivateDirName.size()) return false;
  for (std::size_t i = 0; i < kPrivateDirName.size(); ++i) {
    if (lower(host_name[i]) != kPrivateDirName[i]) return false;
  }
  return true;
}

// What locate found out about a DOS path. Reading and writing go through host, the resolved
// target; removing, renaming and replacing go through link, so that they act on the entry itself.
// With exists false it describes a place where the name could be made.
struct Fs::Located {
  bool exists = false;
  bool is_root = false;
  std::string dir;       // canonical host directory that holds the entry
  std::string host;      // canonical host path of the entry, or where it would be made
  std::string link;      // the entry itself in dir (a link is not followed)
  std::string dos_name;  // last DOS name; empty for the root
  DirEntry entry;        // when it exists
  int drive = 0;
  std::vector<std::string> names;
};

// Runs on every way out of the method that declares it, failures included. Declared as the first
// local there, it reports after the host call has been made.
Fs::ChangesNames::~ChangesNames() {
  if (changes_) fs_.names_.names_changed();
}

// Holds may nest: the count lets the outermost one alone call hold and release, so an inner one
// that ends early does not end the outer.
Fs::ListingHold::ListingHold(Fs& fs) : fs_(fs) {
  if (fs_.holds_++ == 0) fs_.names_.hold();
}

Fs::ListingHold::~ListingHold() {
  if (--fs_.holds_ == 0) fs_.names_.release();
}

// The result is dropped: when start_dir is no directory, C: stays unmapped and paths on it are
// refused by parse.
Fs::Fs(const std::string& start_dir) { map_drive('C', start_dir, nullptr); }

bool Fs::map_drive(char letter, const std::string& host_dir, std::string* err) {
  int d = drive_of_letter(letter);
  if (d < 0) {
    if (err) *err = "not a drive letter: " + std::string(1, letter);
    return false;
  }
  // The root is stored in canonical form because inside compares it with canonical paths.
  auto root = canonical(host_dir);
  struct stat st;
  if (!root || ::stat(root->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (err) *err = "not a directory: " + host_dir;
    return false;
  }
  drives_[d].root = *root;
  // Mapping a letter again also puts its current directory back to the root, since the old one
  // belonged to another tree.
  drives_[d].cwd.assign(1, '\\');  // not = "\\": GCC 12 -O2 warns falsely (-Wrestrict) on that here
  drives_[d].mapped = true;
  return true;
}

// The range test also catches the -1 that drive_of_letter returns for something that is not a
// letter.
bool Fs::drive_exists(int drive) const { return drive >= 0 && drive < 26 && drives_[drive].mapped; }

int Fs::current_drive() const { return current_; }

bool Fs::select_drive(int drive) {
  if (!drive_exists(drive)) return false;
  current_ = drive;
  return true;
}

std::string Fs::current_dir(int drive) const {
  if (drive == -1) drive = current_;
  if (!drive_exists(drive)) return {};
  return dos_form(drive, split_cwd(drives_[drive].cwd));
}

// Makes a full list of names from a typed path without looking at the disk; the outputs are
// written on success alone. With C:\A current, "..\B\.\C" starts from A, drops it, and gives B and
// C.
bool Fs::parse(std::string_view path, bool wildcards, int* drive,
               std::vector<std::string>* names) const {
  if (path.empty() || path.size() > kMaxPath) return false;
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F) return false;
  }
  int d = current_;
  if (path.size() >= 2 && path[1] == ':') {
    d = drive_of_letter(path[0]);
    path.remove_prefix(2);
  }
  if (!drive_exists(d)) return false;

  std::vector<std::string> out;
  // A path without a leading slash starts in the current directory of its own drive, so "D:X"
  // depends on D's directory even while C is current.
  if (path.empty() || (path.front() != '\\' && path.front() != '/')) {
    out = split_cwd(drives_[d].cwd);
  }
  // A pattern needs a last piece to match with; one that ends in a slash has none.
  if (wildcards && (path.empty() || path.back() == '\\' || path.back() == '/')) return false;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find_first_of("\\/", i);
    bool last = j == std::string_view::npos;
    if (last) j = path.size();
    std::string_view piece = path.substr(i, j - i);
    i = j + 1;
    if (piece.empty()) continue;
    bool pattern = wildcards && last;
    auto name = normalize_component(piece, pattern);
    if (!name) return false;
    if (pattern) {
      out.push_back(*name);  // "." and ".." are names to match here
    } else if (*name == "..") {
      if (!out.empty()) out.pop_back();  // the root's parent is the root
    } else if (*name != ".") {
      out.push_back(*name);
    }
  }
  // The limit is checked again on the resolved form, because a short relative path can grow long
  // once the current directory is put before it.
  if (dos_form(d, out).size() > kMaxPath) return false;
  *drive = d;
  *names = std::move(out);
  return true;
}

// Walks the names one by one through the listings. The result has three forms: an entry that
// exists, a free name in an existing directory (exists false), or nothing when the path cannot
// lead anywhere.
std::optional<Fs::Located> Fs::locate(int drive, const std::vector<std::string>& names) const {
  const std::string& root = drives_[drive].root;
  Located loc;
  loc.drive = drive;
  loc.names = names;
  loc.dir = root;
  if (names.empty()) {
    struct stat st;
    if (::stat(root.c_str(), &st) != 0) return std::nullopt;
    loc.exists = true;
    loc.is_root = true;
    loc.host = loc.link = root;
    loc.entry.attr = kDirectory;
    loc.entry.mtime = static_cast<std::int64_t>(st.st_mtime);
    return loc;
  }
  std::string cur = root;
  for (std::size_t i = 0; i < names.size(); ++i) {
    bool last = i + 1 == names.size();
    const std::optional<HostEntry> it = names_.find(cur, root, names[i]);
    if (!it) {
      // A missing name in the middle is an error, while a missing last name is a place to create
      // something.
      if (!last) return std::nullopt;
      // Something left out of the listing (a link leading out, a pipe)
      // holds that very name: it cannot be named, nor made anew.
      struct stat st;
      // Any error but ENOENT, a lack of permission for instance, also counts as not free.
      if (::lstat(join(cur, names[i]).c_str(), &st) == 0 || errno != ENOENT) return std::nullopt;
      loc.dir = cur;
      loc.dos_name = names[i];
      loc.host = loc.link = join(cur, names[i]);
      return loc;
    }
    if (last) {
      loc.exists = true;
      loc.dir = cur;
      loc.dos_name = names[i];
      loc.host = it->target;
      loc.link = join(cur, it->host_name);
      loc.entry = it->dos;
      return loc;
    }
    if ((it->dos.attr & kDirectory) == 0) return std::nullopt;
    // Goes on from the resolved target, so cur stays canonical when a directory on the way is a
    // link.
    cur = it->target;
  }
  return std::nullopt;
}

std::optional<Fs::Located> Fs::locate(std::string_view path) const {
  int drive = 0;
  std::vector<std::string> names;
  if (!parse(path, false, &drive, &names)) return std::nullopt;
  return locate(drive, names);
}

// Sets the directory of the drive named in the path and leaves the current drive alone, so "D:\X"
// typed on C: shows its effect after select_drive.
bool Fs::change_dir(std::string_view path) {
  auto loc = locate(path);
  if (!loc || !loc->exists || (loc->entry.attr & kDirectory) == 0) return false;
  if (dos_form(loc->drive, loc->names).size() > kMaxDirPath) return false;
  std::string cwd;
  // Built with a leading backslash and none at the end, the form split_cwd takes apart. The root
  // gives an empty string and is stored as a single backslash.
  for (const std::string& n : loc->names) cwd += "\\" + n;
  drives_[loc->drive].cwd = cwd.empty() ? "\\" : cwd;
  return true;
}

bool Fs::make_dir(std::string_view path) {
  const ChangesNames changes(*this);
  auto loc = locate(path);
  if (!loc || loc->exists || loc->is_root) return false;
  if (dos_form(loc->drive, loc->names).size() > kMaxDirPath) return false;
  // The directory is resolved afresh just before use, because it may have been swapped for a link
  // out of the drive since locate looked.
  auto dir = canonical(loc->dir);
  if (!dir || !inside(*dir, drives_[loc->drive].root)) return false;
  return ::mkdir(join(*dir, loc->dos_name).c_str(), 0777) == 0;
}

std::optional<std::string> Fs::full_path(std::string_view path) const {
  int drive = 0;
  std::vector<std::string> names;
  if (!parse(path, false, &drive, &names)) return std::nullopt;
  return dos_form(drive, names);
}

// Also answers for a name that does not exist yet, with the path it would get; for a link it gives
// the target.
std::optional<std::string> Fs::host_path(std::string_view path) const {
  auto loc = locate(path);
  if (!loc) return std::nullopt;
  return loc->host;
}

std::unique_ptr<File> Fs::open(std::string_view path, OpenMode mode, FileKind kind) {
  // Reading leaves the names alone, so only the other modes report a change.
  const ChangesNames changes(*this, mode != OpenMode::kRead);
  auto loc = locate(path);
  if (!loc || loc->is_root) return nullptr;
  const std::string& root = drives_[loc->drive].root;
  int fd = -1;
  if (loc->exists) {
    if ((loc->entry.attr & kDirectory) != 0) return nullptr;
    if (mode != OpenMode::kRead && (loc->entry.attr & kReadOnly) != 0) return nullptr;
    switch (mode) {
      case OpenMode::kRead: fd = open_checked(loc->host, O_RDONLY, root); break;
      case OpenMode::kWrite: fd = open_checked(loc->host, O_WRONLY | O_TRUNC, root); break;
      case OpenMode::kAppend:
        // Read access is asked for first so that wrap can look for a trailing Ctrl-Z. A file that
        // may be written but not read still opens the second way, with its marker left in place.
        fd = open_checked(loc->host, O_RDWR | O_APPEND, root);
        if (fd < 0) fd = open_checked(loc->host, O_WRONLY | O_APPEND, root);
        break;
    }
  } else {
    if (mode == OpenMode::kRead) return nullptr;
    auto dir = canonical(loc->dir);
    if (!dir || !inside(*dir, root)) return nullptr;
    // O_EXCL makes the open fail when the name has appeared since locate, instead of writing into
    // a file that was never checked.
    int flags = O_CREAT | O_EXCL | (mode == OpenMode::kAppend ? O_RDWR | O_APPEND : O_WRONLY);
    fd = open_checked(join(*dir, loc->dos_name), flags, root);
  }
  if (fd < 0) return nullptr;
  return Fs::wrap(fd, mode, kind);
}

bool Fs::remove(std::string_view path) {
  const ChangesNames changes(*this);
  auto loc = locate(path);
  if (!loc || !loc->exists || loc->is_root) return false;
  if ((loc->entry.attr & (kDirectory | kReadOnly)) != 0) return false;
  // Unlinks the entry and not its target, so removing a link leaves the file it names.
  return ::unlink(loc->link.c_str()) == 0;
}

bool Fs::rename(std::string_view from, std::string_view to) {
  const ChangesNames changes(*this);
  auto a = locate(from);
  auto b = locate(to);
  if (!a || !b || !a->exists || a->is_root || b->exists || a->drive != b->drive) return false;
  // Only a directory has to keep to kMaxDirPath here; a file's path was already checked against
  // kMaxPath in parse.
  if ((a->entry.attr & kDirectory) != 0 &&
      dos_form(b->drive, b->names).size() > kMaxDirPath) {
    return false;
  }
  auto target = new_entry_host_path(*b);
  return target && rename_no_replace(AT_FDCWD, a->link.c_str(), target->c_str());
}

bool Fs::rename_no_replace(int from_dir, const char* from, const char* to) {
  if (::renameat2(from_dir, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  // These two errors mean that the kernel or the file system does not know the flag. Any other,
  // such as EEXIST, is final; the fallback looks for the target itself before a plain rename.
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st;
  if (::lstat(to, &st) == 0 || errno != ENOENT) return false;
  return ::renameat(from_dir, from, AT_FDCWD, to) == 0;
}

std::int64_t Fs::file_size(std::string_view path) {
  auto loc = locate(path);
  if (!loc || !loc->exists || (loc->entry.attr & kDirectory) != 0) return -1;
  return loc->entry.size;
}

bool Fs::is_directory(std::string_view path) const {
  auto loc = locate(path);
  return loc && loc->exists && (loc->entry.attr & kDirectory) != 0;
}

// Takes the whole result at once into st, and find_next only steps through it, so files made or
// removed during a search do not change its answers. Clearing st first means that a failed search
// leaves nothing for find_next.
bool Fs::find_first(std::string_view pattern, std::uint8_t attr_mask, FindState* st, DirEntry* e) {
  st->entries.clear();
  st->next = 0;
  int drive = 0;
  std::vector<std::string> names;
  if (!parse(pattern, true, &drive, &names) || names.empty()) return false;
  std::string pat = names.back();
  names.pop_back();
  auto loc = locate(drive, names);
  if (!loc || !loc->exists || (loc->entry.attr & kDirectory) == 0) return false;

  std::vector<DirEntry> all;
  // The root of a drive shows no "." and "..". Elsewhere both carry the time of the directory
  // itself.
  if (!loc->is_root) {
    DirEntry dot;
    dot.attr = kDirectory;
    dot.mtime = loc->entry.mtime;
    dot.name = ".";
    all.push_back(dot);
    dot.name = "..";
    all.push_back(dot);
  }
  for (HostEntry& h : names_.matching(loc->host, drives_[drive].root, pat)) all.push_back(std::move(h.dos));

  const std::uint8_t special = kHidden | kSystem | kDirectory | kVolume;
  for (DirEntry& d : all) {
    // An entry is skipped when it has a special attribute the caller did not ask for. Mask 0 gives
    // ordinary files, read-only ones included; kDirectory adds directories to them; a hidden
    // directory needs both bits.
    if ((d.attr & special & ~attr_mask) != 0) continue;
    if (!wildcard_match(pat, d.name)) continue;
    st->entries.push_back(std::move(d));
  }
  return find_next(st, e);
}

bool Fs::find_next(FindState* st, DirEntry* e) {
  if (st->next >= st->entries.size()) return false;
  *e = st->entries[st->next++];
  return true;
}

// Unlike rename, this accepts an existing target, which the host's rename swaps in one step.
// replacement_host_path refuses a directory or a read-only file there.
bool Fs::replace(std::string_view from, std::string_view to) {
  const ChangesNames changes(*this);
  auto a = locate(from);
  auto b = locate(to);
  if (!a || !b || !a->exists || a->is_root || b->is_root || a->drive != b->drive) return false;
  if ((a->entry.attr & kDirectory) != 0) return false;
  auto target = replacement_host_path(*b);
  return target && ::rename(a->link.c_str(), target->c_str()) == 0;
}

namespace {

bool sync_host_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // A file system that cannot sync a directory has nothing more to give.
  bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

}  // namespace

AppendOutcome Fs::append_committed(std::string_view path, std::string_view bytes, FileKind kind) {
  const ChangesNames changes(*this);
  auto loc = locate(path);
  if (!loc || loc->is_root) return AppendOutcome::kNotOpened;
  // Must be noted before open, which creates the file.
  const bool created = !loc->exists;
  std::unique_ptr<File> file = open(path, OpenMode::kAppend, kind);
  if (!file) return AppendOutcome::kNotOpened;
  bool ok = file->append_committed(bytes);
  // close comes first in the expression so that it runs after a failed write too; its own failure
  // also counts.
  ok = file->close() && ok;
  // A new file's name must survive a crash as well as its bytes.
  if (ok && created) ok = sync_host_dir(loc->dir);
  if (!ok && created) {
    // loc dates from before the file was made, so it is looked up again. Only a file created by
    // this call is removed after a failure; one that existed stays.
    auto made = locate(path);
    if (made && made->exists && (made->entry.attr & kDirectory) == 0) ::unlink(made->link.c_str());
  }
  return ok ? AppendOutcome::kAppended : AppendOutcome::kNotWritten;
}

bool Fs::sync_dir(std::string_view path, SyncScope scope) {
  auto loc = locate(path);
  if (!loc || !loc->exists || (loc->entry.attr & kDirectory) == 0) return false;
  if (scope != SyncScope::kPrivate && !sync_host_dir(loc->host)) return false;
  if (scope == SyncScope::kDos) return true;
  auto priv = private_dir(path, false);
  // Having no private directory is fine for kBoth, as there is nothing to sync, but a failure for
  // kPrivate, which asked for just that.
  if (!priv) return scope == SyncScope::kBoth;
  return sync_host_dir(*priv);
}

std::optional<std::string> Fs::private_dir(std::string_view dos_dir, bool make) const {
  auto loc = locate(dos_dir);
  if (!loc || !loc->exists || (loc->entry.attr & kDirectory) == 0) return std::nullopt;
  std::string dir = join(loc->host, kPrivateDirName);
  // An existing entry is accepted here and judged by the lstat below, which does not follow links:
  // a link to a directory is refused.
  if (make && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return dir;
}

namespace {

// A private file name is one plain host name.
bool plain_name(std::string_view name) {
  // Without a slash and without the two dot names, the joined path stays directly in the private
  // directory.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

std::unique_ptr<File> Fs::open_private(std::string_view dos_dir, std::string_view name, OpenMode mode,
                                       FileKind kind) {
  if (!plain_name(name)) return nullptr;
  // Only writing and appending create the directory, so a read that finds nothing leaves no trace
  // on the host.
  auto dir = private_dir(dos_dir, mode != OpenMode::kRead);
  if (!dir) return nullptr;
  int flags = mode == OpenMode::kRead    ? O_RDONLY
              : mode == OpenMode::kWrite ? O_WRONLY | O_CREAT | O_TRUNC
                                         : O_RDWR | O_CREAT | O_APPEND;
  int fd = ::open(join(*dir, name).c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return wrap(fd, mode, kind);
}

bool Fs::private_exists(std::string_view dos_dir, std::string_view name) const {
  auto dir = private_dir(dos_dir, false);
  struct stat st;
  // lstat counts whatever bears the name, a dangling link included.
  return dir && plain_name(name) && ::lstat(join(*dir, name).c_str(), &st) == 0;
}

bool Fs::remove_private(std::string_view dos_dir, std::string_view name) {
  auto dir = private_dir(dos_dir, false);
  if (!dir || !plain_name(name)) return false;
  // A file already gone counts as removed, so the call can be repeated, but a missing private
  // directory gives false.
  return ::unlink(join(*dir, name).c_str()) == 0 || errno == ENOENT;
}

bool Fs::move_to_private(std::string_view dos_path, std::string_view dos_dir, std::string_view name) {
  const ChangesNames changes(*this);
  auto a = locate(dos_path);
  // All checks on the source and the name come before private_dir is told to make the directory,
  // so a refused move does not create it.
  if (!a || !a->exists || a->is_root || (a->entry.attr & kDirectory) != 0 || !plain_name(name)) return false;
  auto dir = private_dir(dos_dir, true);
  return dir && ::rename(a->link.c_str(), join(*dir, name).c_str()) == 0;
}

bool Fs::move_from_private(std::string_view dos_dir, std::string_view name, std::string_view dos_path,
                           bool over_read_only) {
  const ChangesNames changes(*this);
  auto dir = private_dir(dos_dir, false);
  auto b = locate(dos_path);
  if (!dir || !plain_name(name) || !b) return false;
  // Clears the bit in this local copy alone, to get past the test in replacement_host_path. The
  // mode of the file on the host is not touched.
  if (over_read_only && b->exists) b->entry.attr &= static_cast<std::uint8_t>(~kReadOnly);
  auto target = replacement_host_path(*b);
  return target && ::rename(join(*dir, name).c_str(), target->c_str()) == 0;
}

bool Fs::link_private(std::string_view dos_dir, std::string_view name, std::string_view new_name) {
  auto dir = private_dir(dos_dir, false);
  if (!dir || !plain_name(name) || !plain_name(new_name)) return false;
  // Gives the same file a second name; link fails if new_name is already there, so nothing is
  // overwritten.
  return ::link(join(*dir, name).c_str(), join(*dir, new_name).c_str()) == 0;
}

bool Fs::private_is(std::string_view dos_dir, std::string_view name, std::string_view dos_path) const {
  auto dir = private_dir(dos_dir, false);
  struct stat mine, theirs;
  if (!dir || !plain_name(name) || ::lstat(join(*dir, name).c_str(), &mine) != 0 || !S_ISREG(mine.st_mode)) {
    return false;
  }
  auto b = locate(dos_path);
  if (!b || !b->exists || (b->entry.attr & kDirectory) != 0) return false;
  // Device and inode together identify a file, so this is true for two hard links to one file and
  // false for a copy with equal bytes.
  return ::stat(b->host.c_str(), &theirs) == 0 && mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

bool Fs::has_private_dir(std::string_view dos_dir) const { return private_dir(dos_dir, false).has_value(); }

// Also true for a name that does not exist yet but could be made.
bool Fs::can_replace(std::string_view path) const {
  auto loc = locate(path);
  return loc && replacement_host_path(*loc).has_value();
}

std::optional<std::string> Fs::new_entry_path(std::string_view dos_path) const {
  auto loc = locate(dos_path);
  if (!loc) return std::nullopt;
  return new_entry_host_path(*loc);
}

std::optional<std::string> Fs::new_entry_host_path(const Located& loc) const {
  if (loc.exists || loc.is_root) return std::nullopt;
  auto dir = canonical(loc.dir);
  if (!dir || !inside(*dir, drives_[loc.drive].root)) return std::nullopt;
  return join(*dir, loc.dos_name);
}

std::optional<std::string> Fs::replacement_host_path(const Located& loc) const {
  if (loc.is_root) return std::nullopt;
  if (!loc.exists) return new_entry_host_path(loc);
  if ((loc.entry.attr & (kDirectory | kReadOnly)) != 0) return std::nullopt;
  auto dir = canonical(loc.dir);
  if (!dir || !inside(*dir, drives_[loc.drive].root)) return std::nullopt;
  // Returns the entry and not its target, so a rename onto it replaces a link itself and leaves
  // the linked file alone.
  return loc.link;
}

}  // namespace dos
