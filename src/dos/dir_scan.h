#pragma once
// One host directory read as the DOS layer sees it: which entries count,
// what each one is, and the DOS names the whole directory gives them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dir_entry.h"

namespace dos {

struct HostEntry {
  std::string host_name;  // as on the host
  std::string target;     // canonical host path of what it names
  bool link = false;      // the entry is a symbolic link (its target may change under it)
  DirEntry dos;
};

// A whole directory: its entries in DOS name order, and the links it left
// out (leading out of the drive, or to nothing a DOS name may name), which
// count again once their target does.
struct DirScan {
  std::vector<HostEntry> entries;
  std::vector<std::string> links_left_out;
  // False when the directory or an entry could not be read: these names
  // hold for this answer only.
  bool complete = false;
};

std::string join(const std::string& dir, std::string_view name);
std::optional<std::string> canonical(const std::string& path);
// path lies in root or below it (both canonical).
bool inside(const std::string& path, const std::string& root);

// What one entry of a canonical host directory is, as a listing shows it
// (its DOS name left empty), with its age for the DOS names; nothing when
// it does not count; *seen says whether it could be looked at, and whether
// it is a symbolic link (counted or not). dirfd is the directory open, or
// AT_FDCWD.
enum class Seen { kNot, kEntry, kLink };
std::optional<HostEntry> describe_entry(int dirfd, const std::string& dir, const std::string& root,
                                        const std::string& host_name, std::int64_t* age = nullptr,
                                        Seen* seen = nullptr);

// Every entry of a canonical host directory with its DOS name, the host's
// own entries left out.
DirScan scan_dir(const std::string& dir, const std::string& root);

}  // namespace dos
