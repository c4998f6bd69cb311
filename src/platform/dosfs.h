#pragma once
// The DOS file layer: drive letters mapped to host directories, DOS paths with
// a current directory per drive, 8.3 names with stable aliases, find first/next,
// and DOS text-mode files. No DOS path ever resolves outside its drive's
// directory, neither by ".." nor through a symbolic link.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// Attribute bits of a directory entry, as DOS gives them.
enum Attr : std::uint8_t {
  kReadOnly = 0x01,
  kHidden = 0x02,
  kSystem = 0x04,
  kVolume = 0x08,
  kDirectory = 0x10,
  kArchive = 0x20,
};

struct DirEntry {
  std::string name;        // 8.3 name in upper case, or the alias of a long host name
  std::uint8_t attr = 0;   // Attr bits
  std::int64_t size = 0;   // bytes; 0 for a directory
  std::int64_t mtime = 0;  // seconds since 1970, local host time
};

// State of one find first/next walk.
struct FindState {
  std::vector<DirEntry> entries;
  std::size_t next = 0;
};

enum class OpenMode { kRead, kWrite, kAppend };  // write truncates or creates
enum class FileKind { kText, kBinary };

// An open file. Text files write CR LF for '\n', read CR LF or a bare LF as
// '\n', and end at the first Ctrl-Z.
class File {
 public:
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // One byte 0..255, or -1 at the end of the file (or its Ctrl-Z in text mode).
  int get_byte();
  // Reads at most max_chars characters up to and including the next '\n'
  // into *out (cleared first); false when nothing was left to read.
  bool read_line(std::string* out, std::size_t max_chars);
  // Reads up to n bytes; returns how many were read.
  std::size_t read(void* buf, std::size_t n);
  bool at_end();
  bool write(std::string_view bytes);
  // Flushes and fsyncs, so the bytes survive a crash.
  bool commit();
  void close();

 private:
  friend class Fs;
  File(std::FILE* f, FileKind kind) : f_(f), kind_(kind) {}
  std::FILE* f_;
  FileKind kind_;
  bool ended_ = false;  // text mode: Ctrl-Z seen
};

class Fs {
 public:
  // C: is mapped to start_dir; other drives come from map_drive.
  explicit Fs(const std::string& start_dir);

  // Maps a letter to a host directory (which must exist). Replaces an earlier
  // mapping of the same letter.
  bool map_drive(char letter, const std::string& host_dir, std::string* err);
  bool drive_exists(int drive) const;  // 0 = A:

  int current_drive() const;  // 0 = A:
  bool select_drive(int drive);
  // Full DOS path of the drive's current directory, such as "C:\FILES";
  // drive -1 means the current drive. Empty when the drive does not exist.
  std::string current_dir(int drive = -1) const;
  // Changes the current directory of the path's drive; the current drive
  // stays (DOS chdir). False when the directory does not exist.
  bool change_dir(std::string_view path);
  bool make_dir(std::string_view path);

  // The full DOS form of a path ("..\X" from C:\FILES gives "C:\X"), or
  // nothing when its drive does not exist or it is malformed.
  std::optional<std::string> full_path(std::string_view path) const;
  // The host path that a DOS path names, following the drive's mapping and
  // the aliases; nothing when it would leave the drive or cannot be named.
  std::optional<std::string> host_path(std::string_view path) const;

  std::unique_ptr<File> open(std::string_view path, OpenMode mode, FileKind kind);
  bool remove(std::string_view path);
  bool rename(std::string_view from, std::string_view to);
  std::int64_t file_size(std::string_view path);  // -1 when missing
  bool is_directory(std::string_view path) const;

  // Entries matching a DOS wildcard pattern ("*.*", "C:\FILES\*.TXT"). Normal
  // files always match; hidden, system, directory and volume entries only
  // when their bit is in attr_mask, as DOS find first does.
  bool find_first(std::string_view pattern, std::uint8_t attr_mask, FindState* st, DirEntry* e);
  bool find_next(FindState* st, DirEntry* e);

 private:
  struct Drive {
    std::string root;  // canonical host directory
    std::string cwd;   // current directory below root, DOS form without drive: "\" or "\FILES"
    bool mapped = false;
  };
  Drive drives_[26];
  int current_ = 2;
};

}  // namespace dos
