#include "log/merge.h"

#include <array>
#include <string>

#include "dos/dosfs.h"
#include "log/paths.h"
#include "machine/machine.h"
#include "state/host_state.h"

namespace {

// The log and the temporary log are DOS files of the boot directory; the
// merge's own two files are private to the host, so that no caller can
// plant a state the recovery would trust.
struct MergePaths {
  PathBuffer log, temp;
  std::string_view boot;
};

MergePaths merge_paths(const HostState& hs) {
  MergePaths p;
  boot_dir_path(hs, kLogName, &p.log);
  boot_dir_path(hs, kTempLogName, &p.temp);
  p.boot = hs.boot_dir.view();
  return p;
}

// A file of that name is there (readable or not).
bool present(dos::Fs& fs, const PathBuffer& path) {
  return !path.empty() && (fs.file_size(path.view()) >= 0 || fs.is_directory(path.view()));
}

bool present_private(dos::Fs& fs, const MergePaths& p, std::string_view name) {
  return fs.private_exists(p.boot, name);
}

// Makes the renames and removals so far in the boot directory durable: in
// both directories, or only in the one a step changed.
bool sync_boot_dir(HostState& hs, dos::Fs::SyncScope scope = dos::Fs::SyncScope::kBoth) {
  return hs.machine->fs->sync_dir(hs.boot_dir.view(), scope);
}

// Appends all of src to dst in large pieces, the bytes as they are: a
// Ctrl-Z inside a block (a caller can type one into a name) must not end the
// copy and drop every older block. Only a Ctrl-Z that ends the file, the end
// mark of a log a DOS editor or host wrote, is left out, so that the older
// blocks stay readable behind it. A read that fails stops the merge rather
// than cutting the log short.
bool copy_log_bytes(dos::File& src, dos::File& dst) {
  constexpr char kCtrlZ = 0x1A;
  std::array<char, 64 * 1024> buf;
  for (;;) {
    std::size_t n = src.read(buf.data(), buf.size());
    if (src.read_error()) return false;
    const bool last = n < buf.size() || src.at_end();
    if (last && n > 0 && buf[n - 1] == kCtrlZ) --n;
    if (n > 0 && !dst.write(std::string_view(buf.data(), n))) return false;
    if (last) return true;
  }
}

// The block of `source`, then the old log, into CORVALEN.NEW, made durable
// with its name. CORVALEN.NXT is a second name of it from the start where
// the file system gives one (*pinned): it stays while CORVALEN.NEW moves on,
// so that the merged text can be told by what it is, never by what it says.
// Until the temporary log has been replaced, a CORVALEN.NXT only tells that
// a merge had begun; so it may come before the text is complete, and the
// one sync that makes the text durable also makes both names so.
bool write_merged(HostState& hs, const MergePaths& p, const PathBuffer& source, bool* pinned) {
  dos::Fs& fs = *hs.machine->fs;
  // A private directory made just now must be in the boot directory, on
  // disk, before anything in it counts.
  const bool new_private_dir = !fs.has_private_dir(p.boot);
  *pinned = false;
  bool ok = false;
  {
    auto out = fs.open_private(p.boot, kMergeNewName, dos::OpenMode::kWrite, dos::FileKind::kBinary);
    if (out == nullptr) return false;
    *pinned = fs.link_private(p.boot, kMergeNewName, kMergeNextName);
    // Without a second name, the older way (CORVALEN.MRG) takes over; a
    // CORVALEN.NXT already there would mislead the next merge.
    if (*pinned || !present_private(fs, p, kMergeNextName)) {
      auto block = fs.open(source.view(), dos::OpenMode::kRead, dos::FileKind::kBinary);
      if (block != nullptr && copy_log_bytes(*block, *out)) {
        if (auto old = fs.open(p.log.view(), dos::OpenMode::kRead, dos::FileKind::kBinary)) {
          ok = copy_log_bytes(*old, *out);
        } else {
          ok = !present(fs, p.log);  // no old log yet; one that cannot be read stays
        }
      }
    }
    ok = ok && out->commit() && out->close();
  }
  if (ok) ok = sync_boot_dir(hs, new_private_dir ? dos::Fs::SyncScope::kBoth : dos::Fs::SyncScope::kPrivate);
  if (!ok) {
    if (*pinned) fs.remove_private(p.boot, kMergeNextName);
    fs.remove_private(p.boot, kMergeNewName);
  }
  return ok;
}

// The merged text takes the place of CORVALEN.TMP: in one step the block is
// no longer a block of its own, and what has its name is known, by its
// second name, to be the merged text. Then it becomes the log, in one more
// step, and both steps are made durable by one sync of the boot directory.
// CORVALEN.NXT goes last, and without waiting: until the log is replaced
// again it names the log, which the next merge knows to be done.
void install_pinned(HostState& hs, const MergePaths& p) {
  dos::Fs& fs = *hs.machine->fs;
  if (!fs.move_from_private(p.boot, kMergeNewName, p.temp.view(), true)) {
    fs.remove_private(p.boot, kMergeNextName);
    fs.remove_private(p.boot, kMergeNewName);
    return;
  }
  // Should the log not take it, the merged text stays under the temporary
  // log's name and the next merge puts it in place.
  if (fs.replace(p.temp.view(), p.log.view()) && sync_boot_dir(hs, dos::Fs::SyncScope::kDos)) {
    fs.remove_private(p.boot, kMergeNextName);
  }
}

// Also the way to finish a merge a crash cut short. Once the new log is
// durable in the boot directory, a crash can only bring back CORVALEN.NEW
// (the log's own text again) or CORVALEN.MRG, which the next merge puts in
// place or removes, so neither removal waits for the disk.
bool install_merged(HostState& hs, const MergePaths& p) {
  dos::Fs& fs = *hs.machine->fs;
  if (!fs.move_from_private(p.boot, kMergeNewName, p.log.view()) ||
      !sync_boot_dir(hs, dos::Fs::SyncScope::kDos)) {
    return false;
  }
  return fs.remove_private(p.boot, kMergeDoneName);
}

// Where files get no second names: CORVALEN.TMP is renamed CORVALEN.MRG
// once the merged text is durable, which tells that CORVALEN.NEW is the next
// log; that rename is made durable in both directories before the log is
// replaced.
void install_marked(HostState& hs, const MergePaths& p) {
  dos::Fs& fs = *hs.machine->fs;
  if (!fs.move_to_private(p.temp.view(), p.boot, kMergeDoneName)) {
    fs.remove_private(p.boot, kMergeNewName);
  } else if (sync_boot_dir(hs)) {
    install_merged(hs, p);
  }
  // When the rename is not known to be on disk, CORVALEN.NEW stays: with
  // CORVALEN.MRG beside it the next merge puts it in place.
}

// What a merge with CORVALEN.NXT left: the merged text is the log already,
// or it has the temporary log's place and is put in place now; otherwise it
// never took that place, the block is where it was, and the merged text is
// thrown away.
bool finish_pinned(HostState& hs, const MergePaths& p) {
  dos::Fs& fs = *hs.machine->fs;
  if (fs.private_is(p.boot, kMergeNextName, p.log.view())) {
    // A temporary log still naming the log goes first, and for good, lest
    // it be taken for a block once CORVALEN.NXT is gone.
    if (fs.private_is(p.boot, kMergeNextName, p.temp.view()) &&
        !(fs.remove(p.temp.view()) && sync_boot_dir(hs, dos::Fs::SyncScope::kDos))) {
      return false;
    }
  } else if (fs.private_is(p.boot, kMergeNextName, p.temp.view())) {
    if (!fs.replace(p.temp.view(), p.log.view()) || !sync_boot_dir(hs, dos::Fs::SyncScope::kDos)) return false;
  }
  // CORVALEN.NEW is a name of the same text here, or a part of it.
  fs.remove_private(p.boot, kMergeNewName);
  return fs.remove_private(p.boot, kMergeNextName);
}

bool finish_interrupted(HostState& hs, const MergePaths& p) {
  dos::Fs& fs = *hs.machine->fs;
  if (present_private(fs, p, kMergeNextName) && !finish_pinned(hs, p)) return false;
  const bool fresh = present_private(fs, p, kMergeNewName);
  if (present_private(fs, p, kMergeDoneName)) {
    if (fresh) return install_merged(hs, p);
    // The merged log is in place. Should it have gone missing since, the
    // block is all that is left of it, so it becomes the log.
    if (!present(fs, p.log)) {
      return fs.move_from_private(p.boot, kMergeDoneName, p.log.view()) && sync_boot_dir(hs);
    }
    return fs.remove_private(p.boot, kMergeDoneName) && sync_boot_dir(hs);
  }
  if (fresh) return fs.remove_private(p.boot, kMergeNewName) && sync_boot_dir(hs);
  return true;
}

}  // namespace

bool log_leftover(HostState& hs) {
  const MergePaths p = merge_paths(hs);
  dos::Fs& fs = *hs.machine->fs;
  return present(fs, p.temp) || present_private(fs, p, kMergeNextName) || present_private(fs, p, kMergeDoneName) ||
         present_private(fs, p, kMergeNewName);
}

bool log_temp_is_merged(HostState& hs) {
  const MergePaths p = merge_paths(hs);
  return hs.machine->fs->private_is(p.boot, kMergeNextName, p.temp.view());
}

void log_merge(HostState& hs) {
  dos::Fs& fs = *hs.machine->fs;
  // The merge names its files by their full paths, so nothing below needs
  // the boot directory to be current: this only puts the boot drive back
  // where the host found it. A boot directory that is gone holds nothing to
  // merge, and the drive stays where it was.
  fs.select_drive(hs.boot_drive);
  (void)fs.change_dir(hs.boot_dir.view());

  const MergePaths p = merge_paths(hs);
  const dos::Fs::ListingHold listed_once(fs);
  bool pinned = false;
  // A log that could not be replaced is found out before the block leaves
  // its place.
  if (finish_interrupted(hs, p) && present(fs, p.temp) && fs.can_replace(p.log.view()) &&
      write_merged(hs, p, p.temp, &pinned)) {
    if (pinned) {
      install_pinned(hs, p);
    } else {
      install_marked(hs, p);
    }
  }

  // Every sequence that merges goes on to enter the start-up directory
  // itself before a caller can come (start-up, a session's end, a call
  // event's end) and ends the host when it cannot. Only a leftover merged at
  // a logon comes in the middle of a session, whose caller stands there
  // already; were it gone meanwhile, that caller would go on from the boot
  // directory until the session's end, which ends the host.
  fs.select_drive(hs.start_drive);
  (void)fs.change_dir(hs.settings.startup_dir.view());
}

void log_startup_merge(HostState& hs) {
  if (log_leftover(hs)) log_merge(hs);
}
