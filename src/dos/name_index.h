#pragma once
// The DOS names of the directories looked at lately. Naming one entry of a
// directory that did not change costs a look at the directory and one at
// the entry, not a listing of all of it, and the names are always those a
// full listing gives (scan_dir): an index is used only while the directory
// is provably the one it was made from.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dir_scan.h"

namespace dos {

// The directory (device and inode) with its modification and change times:
// adding, removing or renaming an entry moves both, a change of the
// directory's own permissions the change time, and neither can be set back.
struct DirStamp {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const DirStamp&) const = default;
};

std::optional<DirStamp> read_stamp(const std::string& dir);

// A directory's times move in the file system's ticks (up to two seconds),
// so a change made in the tick of a listing may leave them as they were.
// A listing shows the directory for good only when it began at least
// settle_ns after the last change; one that began sooner is made again.
bool stamp_settled(const DirStamp& stamp, std::int64_t listed_at_ns, std::int64_t settle_ns);

struct NameIndexOptions {
  // The least recently used goes first when either is reached; a directory
  // of more entries than max_entries alone is listed for every lookup.
  std::size_t max_dirs = 8;
  std::size_t max_entries = 1'000'000;
  std::int64_t settle_ns = 3'000'000'000;
  std::function<std::int64_t()> now_ns;  // the clock of the file times when empty
};

class NameIndex {
 public:
  explicit NameIndex(NameIndexOptions options = {});

  // The entry of a canonical host directory that has the DOS name, as a
  // full listing gives it; nothing when none has.
  std::optional<HostEntry> find(const std::string& dir, const std::string& root, std::string_view dos_name);
  // Its entries whose DOS names match a DOS wildcard pattern, in DOS name
  // order; only those are looked at.
  std::vector<HostEntry> matching(const std::string& dir, const std::string& root, std::string_view pattern);

  // While held, find reuses an index it checked or made without checking
  // it again, until names_changed: a run of steps on one directory looks at
  // it once. matching always checks.
  void hold();
  void release();
  void names_changed();

  std::size_t indexed_dirs() const { return dirs_.size(); }
  std::size_t indexed_entries() const;
  // How many full listings were made so far.
  std::uint64_t listings() const { return listings_; }

 private:
  // One entry: its DOS name (at most 12 characters) and where its host name
  // lies in the directory's arena. Nothing else an answer needs is kept: a
  // found entry is looked at afresh.
  struct Slot {
    char dos[12];
    std::uint8_t dos_len;
    std::uint8_t host_len;
    bool link;
    std::uint32_t host_at;
    std::string_view dos_name() const { return {dos, dos_len}; }
  };
  // A link, counted or not: what it leads to may change while the
  // directory stays as it was, and so may whether it counts.
  struct LinkRef {
    std::uint32_t host_at;
    std::uint8_t host_len;
    bool counted;
  };
  struct Dir {
    std::string path;
    DirStamp stamp;
    bool settled = false;
    std::uint64_t used = 0;
    std::uint64_t checked_in = 0;  // the hold epoch it was last checked in
    std::string names;             // host names, one after another
    std::vector<Slot> slots;       // in DOS name order
    std::vector<LinkRef> links;
    std::string host_name(std::uint32_t at, std::uint8_t len) const { return names.substr(at, len); }
  };

  Dir* usable(const std::string& dir, const std::string& root, bool may_hold);
  DirScan rebuild(const std::string& dir, const std::string& root);
  static std::optional<Dir> index_of(const DirScan& scan);
  // The slot's entry as it is now (dirfd: the directory open, or AT_FDCWD);
  // nothing when it is not what the index was made of.
  static std::optional<HostEntry> recheck(int dirfd, const std::string& dir, const std::string& root, const Dir& d,
                                          const Slot& slot);
  std::int64_t now() const;

  NameIndexOptions options_;
  std::vector<Dir> dirs_;
  std::uint64_t tick_ = 0;
  std::uint64_t listings_ = 0;
  std::uint64_t epoch_ = 1;
  bool held_ = false;
};

}  // namespace dos
