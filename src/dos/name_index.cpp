/*
 * Answers DOS name lookups from a small set of per-directory indexes, listing a directory in full
 * only when its index can't be shown to be current. Both lookups first ask usable for an index,
 * then pass each slot they return through recheck, so that only names come from memory. When
 * either step fails they fall back on rebuild, which answers from a fresh listing and may store
 * it. Since rebuild erases from and adds to dirs_, a pointer from usable must not be used after
 * it.
 */
#include "dos/name_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>

#include "dos/dos_names.h"

namespace dos {
namespace {

std::int64_t ns_of(const struct statx_timestamp& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Binary search, so the entries must already be in DOS name order; end() when none has the name.
template <typename Entries>
auto by_dos_name(Entries& entries, std::string_view name) {
  auto it = std::lower_bound(entries.begin(), entries.end(), name,
                             [](const auto& e, std::string_view n) { return std::string_view(e.dos.name) < n; });
  return it != entries.end() && it->dos.name == name ? it : entries.end();
}

}  // namespace

std::optional<DirStamp> read_stamp(const std::string& dir) {
  struct statx stx;
  // Without its inode and both times a directory cannot show it changed.
  constexpr unsigned kNeeded = STATX_TYPE | STATX_INO | STATX_MTIME | STATX_CTIME;
  // statx can succeed without filling in a field, so the returned mask is tested too.
  if (statx(AT_FDCWD, dir.c_str(), 0, kNeeded, &stx) != 0 || (stx.stx_mask & kNeeded) != kNeeded ||
      !S_ISDIR(stx.stx_mode)) {
    return std::nullopt;
  }
  DirStamp s;
  s.dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  s.ino = stx.stx_ino;
  s.mtime_ns = ns_of(stx.stx_mtime);
  s.ctime_ns = ns_of(stx.stx_ctime);
  return s;
}

// With a settle time of 3 s and a last change at 10 s, a listing begun at 12 s is unsettled and
// one begun at 13 s is settled. A clock that reads earlier than the stamp also counts as
// unsettled.
bool stamp_settled(const DirStamp& stamp, std::int64_t listed_at_ns, std::int64_t settle_ns) {
  const std::int64_t last = std::max(stamp.mtime_ns, stamp.ctime_ns);
  return listed_at_ns >= last && listed_at_ns - last >= settle_ns;
}

NameIndex::NameIndex(NameIndexOptions options) : options_(std::move(options)) {}

std::int64_t NameIndex::now() const {
  if (options_.now_ns) return options_.now_ns();
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A counted link adds two, one slot and one link: three entries, one of them a link, plus one link
// left out give 5.
std::size_t NameIndex::indexed_entries() const {
  std::size_t n = 0;
  for (const Dir& d : dirs_) n += d.slots.size() + d.links.size();
  return n;
}

void NameIndex::hold() {
  held_ = true;
  // Checks made before the hold don't count for it: the first find in each directory checks again.
  ++epoch_;
}

void NameIndex::release() { held_ = false; }

// Indexes are not dropped, only due for a new check, so a directory that did not change keeps its
// index.
void NameIndex::names_changed() { ++epoch_; }

NameIndex::Dir* NameIndex::usable(const std::string& dir, const std::string& root, bool may_hold) {
  auto it = std::find_if(dirs_.begin(), dirs_.end(), [&](const Dir& d) { return d.path == dir; });
  if (it == dirs_.end()) return nullptr;
  it->used = ++tick_;
  // Comes before the settled test, so under a hold even an index made just after a change is
  // reused.
  if (may_hold && held_ && it->checked_in == epoch_) return &*it;
  if (!it->settled) return nullptr;
  const std::optional<DirStamp> stamp = read_stamp(dir);
  if (!stamp || *stamp != it->stamp) return nullptr;
  // A link that starts or stops counting changes the set of entries without moving the directory's
  // stamp, so each one is looked at again.
  for (const LinkRef& l : it->links) {
    if (describe_entry(AT_FDCWD, dir, root, it->host_name(l.host_at, l.host_len)).has_value() != l.counted) {
      return nullptr;
    }
  }
  it->checked_in = epoch_;
  return &*it;
}

std::optional<NameIndex::Dir> NameIndex::index_of(const DirScan& scan) {
  Dir d;
  auto add_name = [&d](const std::string& host, std::uint32_t* at, std::uint8_t* len) {
    // Lengths are kept in 8 bits and offsets in 32; a name that doesn't fit gives up the whole
    // index. Adding "ab" then "cde" gives offsets 0 and 2 in the arena "abcde".
    if (host.size() > UINT8_MAX || d.names.size() > UINT32_MAX - host.size()) return false;
    *at = static_cast<std::uint32_t>(d.names.size());
    *len = static_cast<std::uint8_t>(host.size());
    d.names += host;
    return true;
  };
  d.slots.reserve(scan.entries.size());
  for (const HostEntry& e : scan.entries) {
    Slot s{};
    if (e.dos.name.size() > sizeof s.dos || !add_name(e.host_name, &s.host_at, &s.host_len)) return std::nullopt;
    e.dos.name.copy(s.dos, sizeof s.dos);
    s.dos_len = static_cast<std::uint8_t>(e.dos.name.size());
    s.link = e.link;
    d.slots.push_back(s);
    if (e.link) d.links.push_back({s.host_at, s.host_len, true});
  }
  // Kept with counted false, so that usable notices when one begins to count.
  for (const std::string& host : scan.links_left_out) {
    LinkRef l{};
    if (!add_name(host, &l.host_at, &l.host_len)) return std::nullopt;
    d.links.push_back(l);
  }
  d.names.shrink_to_fit();
  return d;
}

DirScan NameIndex::rebuild(const std::string& dir, const std::string& root) {
  // The clock first, then the stamp, then the listing: a change after the
  // stamp was read moves it, or falls in a tick the stamp shows unsettled.
  const std::int64_t listed_at = now();
  const std::optional<DirStamp> stamp = read_stamp(dir);
  DirScan scan = scan_dir(dir, root);
  ++listings_;
  auto old = std::find_if(dirs_.begin(), dirs_.end(), [&](const Dir& d) { return d.path == dir; });
  // The old index goes even if no new one can take its place.
  if (old != dirs_.end()) dirs_.erase(old);
  // From here on, a return without storing still hands the caller the full listing.
  if (!stamp || !scan.complete || options_.max_dirs == 0) return scan;
  std::optional<Dir> made = index_of(scan);
  if (!made) return scan;
  made->path = dir;
  made->stamp = *stamp;
  made->settled = stamp_settled(*stamp, listed_at, options_.settle_ns);
  made->used = ++tick_;
  made->checked_in = epoch_;
  // Tested before the loop below, so a directory too large to keep doesn't push out the others.
  if (made->slots.size() + made->links.size() > options_.max_entries) return scan;
  while (!dirs_.empty() && (dirs_.size() >= options_.max_dirs ||
                            indexed_entries() + made->slots.size() + made->links.size() > options_.max_entries)) {
    dirs_.erase(std::min_element(dirs_.begin(), dirs_.end(),
                                 [](const Dir& a, const Dir& b) { return a.used < b.used; }));
  }
  dirs_.push_back(std::move(*made));
  return scan;
}

std::optional<HostEntry> NameIndex::recheck(int dirfd, const std::string& dir, const std::string& root,
                                            const Dir& d, const Slot& slot) {
  std::optional<HostEntry> e = describe_entry(dirfd, dir, root, d.host_name(slot.host_at, slot.host_len));
  if (!e || e->link != slot.link) return std::nullopt;
  // The name stays the one the full listing gave; the rest of the entry is fresh.
  e->dos.name = slot.dos_name();
  return e;
}

std::optional<HostEntry> NameIndex::find(const std::string& dir, const std::string& root,
                                         std::string_view dos_name) {
  if (Dir* d = usable(dir, root, true)) {
    auto slot = std::lower_bound(d->slots.begin(), d->slots.end(), dos_name,
                                 [](const Slot& s, std::string_view n) { return s.dos_name() < n; });
    // A current index also proves absence, so a miss costs no listing.
    if (slot == d->slots.end() || slot->dos_name() != dos_name) return std::nullopt;
    if (std::optional<HostEntry> e = recheck(AT_FDCWD, dir, root, *d, *slot)) return e;
    // What the entry is now is not what the index was made of: the
    // directory changed after all.
  }
  DirScan scan = rebuild(dir, root);
  auto it = by_dos_name(scan.entries, dos_name);
  if (it == scan.entries.end()) return std::nullopt;
  return std::move(*it);
}

std::vector<HostEntry> NameIndex::matching(const std::string& dir, const std::string& root,
                                           std::string_view pattern) {
  std::vector<HostEntry> out;
  if (Dir* d = usable(dir, root, false)) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool whole = fd >= 0;
    for (const Slot& s : d->slots) {
      if (!whole) break;
      if (!wildcard_match(pattern, s.dos_name())) continue;
      std::optional<HostEntry> e = recheck(fd, dir, root, *d, s);
      // One entry that fails its recheck discredits the index, so the partial result is dropped
      // and the directory listed.
      whole = e.has_value();
      if (whole) out.push_back(std::move(*e));
    }
    if (fd >= 0) ::close(fd);
    if (whole) return out;
    out.clear();
  }
  for (HostEntry& e : rebuild(dir, root).entries) {
    if (wildcard_match(pattern, e.dos.name)) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace dos
