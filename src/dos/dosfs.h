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

#include "dos/dir_entry.h"
#include "dos/name_index.h"

namespace dos {

// One entry of an upload staging directory, as the program left it.
struct StagedEntry {
  std::string name;      // host name
  bool regular = false;  // a plain file with no other name; not a link, directory or device
};

// State of one find first/next walk.
struct FindState {
  std::vector<DirEntry> entries;
  std::size_t next = 0;
};

enum class OpenMode { kRead, kWrite, kAppend };  // write truncates or creates
enum class FileKind { kText, kBinary };
enum class AppendOutcome { kAppended, kNotOpened, kNotWritten };

// Longest DOS path taken (drive and colon included), and longest full path
// of a directory that can be made or become current ("C:\" included).
constexpr std::size_t kMaxPath = 127;
constexpr std::size_t kMaxDirPath = 63;

// An open file. Text files write CR LF for '\n' (other bytes as they are, so
// a written CR LF becomes CR CR LF, as in DOS), read CR LF or a bare LF as
// '\n', and end at the first Ctrl-Z. Appending to a text file first drops a
// Ctrl-Z that ends it, so what is appended can be read.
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
  // How far reading or writing has come: the bytes from the file's start.
  std::int64_t position();
  // True once a read failed (as opposed to reaching the end of the file).
  bool read_error() const;
  bool write(std::string_view bytes);
  // Hands what is buffered to the system; false when it did not take it all
  // (a full disk, the file size limit).
  bool flush();
  // Flushes and fsyncs, so the bytes survive a crash.
  bool commit();
  // False when the last bytes could not be written.
  bool close();
  // Appends the bytes with one write (text mode: '\n' as CR LF) and
  // fsyncs them. A failed or short write cuts the file back to the length
  // it had, so what was there before stays as it was; false then.
  bool append_committed(std::string_view bytes);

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
  // A path whose last name does not exist yet gives the host path it would
  // be created at (its directory must exist).
  std::optional<std::string> host_path(std::string_view path) const;

  // Nothing when the file cannot be opened: missing (for reading), a
  // directory, read-only (for writing), or not nameable. A created file gets
  // the upper-case DOS name.
  std::unique_ptr<File> open(std::string_view path, OpenMode mode, FileKind kind);
  // Opens for appending (made when missing), appends the bytes with one
  // write and commits them: the file is fsynced, and its directory too when
  // the file was new. kNotOpened when it cannot be opened (as open);
  // kNotWritten when the write or a sync failed, and then the file holds
  // just what it held before (a file made for it is removed again).
  AppendOutcome append_committed(std::string_view path, std::string_view bytes, FileKind kind);
  // Deletes a file; read-only files and directories are refused.
  bool remove(std::string_view path);
  // Renames a file or directory on one drive; the new name must not exist.
  bool rename(std::string_view from, std::string_view to);
  // Renames a file over another file of the same drive in one step, so that
  // a crash leaves either the old or the new one under the name, never
  // neither. Directories and read-only targets are refused.
  bool replace(std::string_view from, std::string_view to);
  // Makes the creations, renames and removals in a directory and in its
  // private directory durable, or in just one of them when only that one
  // changed (each sync costs a disk commit). kPrivate fails without a
  // private directory.
  enum class SyncScope { kBoth, kDos, kPrivate };
  bool sync_dir(std::string_view path, SyncScope scope = SyncScope::kBoth);

  // Files the host keeps for itself beside a DOS directory, in its private
  // directory (made on the first write).
  std::unique_ptr<File> open_private(std::string_view dos_dir, std::string_view name, OpenMode mode,
                                     FileKind kind);
  bool private_exists(std::string_view dos_dir, std::string_view name) const;
  bool has_private_dir(std::string_view dos_dir) const;
  bool remove_private(std::string_view dos_dir, std::string_view name);
  // A DOS file into the private directory under name, or a private file
  // over a DOS path; either replaces what had the new name, in one step.
  bool move_to_private(std::string_view dos_path, std::string_view dos_dir, std::string_view name);
  // With over_read_only, a read-only DOS file is replaced too (the host's
  // own files, which an operator may have marked).
  bool move_from_private(std::string_view dos_dir, std::string_view name, std::string_view dos_path,
                         bool over_read_only = false);
  // A second name for a private file, in the same private directory; false
  // when new_name exists or the file system gives no second names.
  bool link_private(std::string_view dos_dir, std::string_view name, std::string_view new_name);
  // The private file and the DOS file the path names are one and the same.
  bool private_is(std::string_view dos_dir, std::string_view name, std::string_view dos_path) const;
  // A file could be put at the path with replace or move_from_private:
  // nothing is there yet, or a file that is not read-only.
  bool can_replace(std::string_view path) const;
  // Upload staging, for a program that names its own files (a ZModem
  // receiver): it writes into a fresh, empty directory of its own inside
  // the private directory beside the target DOS directory (so on the same
  // file system), and the host takes from there only what it accepts.
  // The host path of the new directory, or nothing.
  std::optional<std::string> make_staging_dir(std::string_view dos_dir);
  // What a staging directory holds, in byte order of the host names; no
  // link is followed. Empty for anything but a staging directory.
  std::vector<StagedEntry> list_staging(const std::string& staging) const;
  // One regular staged file becomes a DOS path that does not exist yet,
  // checked again once moved (still the plain file of one name it was); it
  // loses any execute and set-id bits. False when it is not such a file or
  // the path exists or cannot be named (the file stays where it was), or
  // when what moved was something else (that is removed).
  bool adopt_staged(const std::string& staging, std::string_view name, std::string_view dos_path);
  // The staging directory goes with all it holds, no link followed; so does
  // the private directory that held it when that is left empty. False when
  // something could not be removed.
  bool remove_staging_dir(const std::string& staging);

  // While a hold lasts, each directory's names are checked (or listed)
  // once and reused by every lookup until this Fs changes a DOS name: a run
  // of steps on a few files of one directory (the log merge) looks at it
  // once or twice, not once per step. What others change meanwhile may go
  // unseen, as it may between any lookup and its use.
  class ListingHold {
   public:
    explicit ListingHold(Fs& fs);
    ~ListingHold();
    ListingHold(const ListingHold&) = delete;
    ListingHold& operator=(const ListingHold&) = delete;

   private:
    Fs& fs_;
  };

  std::int64_t file_size(std::string_view path);  // -1 when missing or not a file
  bool is_directory(std::string_view path) const;

  // Entries matching a DOS wildcard pattern ("*.*", "C:\FILES\*.TXT"). Normal
  // files always match; hidden, system, directory and volume entries only
  // when their bit is in attr_mask, as DOS find first does.
  bool find_first(std::string_view pattern, std::uint8_t attr_mask, FindState* st, DirEntry* e);
  bool find_next(FindState* st, DirEntry* e);

 private:
  struct Located;  // where a DOS path leads on the host

  struct Drive {
    std::string root;  // canonical host directory
    std::string cwd;   // current directory below root, DOS form without drive: "\" or "\FILES"
    bool mapped = false;
  };
  Drive drives_[26];
  int current_ = 2;

  mutable NameIndex names_;  // the DOS names of the directories looked at lately
  int holds_ = 0;
  // Ends, at the end of a step that changes DOS names, what a hold reuses.
  class ChangesNames {
   public:
    explicit ChangesNames(Fs& fs, bool changes = true) : fs_(fs), changes_(changes) {}
    ~ChangesNames();
    ChangesNames(const ChangesNames&) = delete;
    ChangesNames& operator=(const ChangesNames&) = delete;

   private:
    Fs& fs_;
    bool changes_;
  };

  // A path split into its drive and the DOS names from the root, "." and
  // ".." applied; the last name may hold wildcards when asked.
  bool parse(std::string_view path, bool wildcards, int* drive,
             std::vector<std::string>* names) const;
  std::optional<Located> locate(int drive, const std::vector<std::string>& names) const;
  std::optional<Located> locate(std::string_view path) const;
  static std::unique_ptr<File> wrap(int fd, OpenMode mode, FileKind kind);
  // The host path of the private directory beside a DOS directory, made
  // when asked; nothing when the directory or a plain private one is not there.
  std::optional<std::string> private_dir(std::string_view dos_dir, bool make) const;
  // Where a new entry of a DOS path would be made on the host, in a
  // directory inside its drive; nothing when the path exists or cannot be
  // named.
  std::optional<std::string> new_entry_path(std::string_view dos_path) const;
  // Where an entry that does not exist yet is made (its directory inside
  // the drive), and where a file replacing the entry goes (an existing one
  // keeps its host name; not a directory or a read-only file).
  std::optional<std::string> new_entry_host_path(const Located& loc) const;
  std::optional<std::string> replacement_host_path(const Located& loc) const;
  // Renames without replacing what has the new name, also on a file system
  // without RENAME_NOREPLACE (checked, then renamed).
  static bool rename_no_replace(int from_dir, const char* from, const char* to);
};

}  // namespace dos
