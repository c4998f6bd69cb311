#pragma once
// A directory entry as DOS shows it, and the host names DOS never sees.

#include <cstdint>
#include <string>
#include <string_view>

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

// Host names that begin with this (in any case) are the host's own: its
// scratch files and upload staging live in a directory of that name. The
// DOS layer neither lists nor names them, so no caller can read, make or
// replace them.
inline constexpr std::string_view kPrivateDirName = ".corvalen";
bool is_host_private(std::string_view host_name);

}  // namespace dos
