#pragma once
// The file area: the directory a caller stands in, the access rule that
// decides which directories and drives a caller may enter, and the small
// helpers the file commands share (the chained argument, the name check).
//
// Where the caller stands is the file layer's current drive and directory.
// change_to_path and the personal directory (personal_dir.h) move the
// caller; a command that visits another directory comes back.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/bounded_text.h"

#include "dos/dosfs.h"

struct HostState;

// The level of the caller's account; -1 when no account is logged on.
std::int16_t caller_level(const HostState& hs);

// 1 allowed, -1 refused. The letter is upper case.
std::int16_t check_drive_access(HostState& hs, char letter);
// Judges the DOS current directory (just changed to): 1 allowed, -1 refused,
// in which case the DOS directory is put back to back_to, the one the caller
// stood in.
std::int16_t check_directory_access(HostState& hs, std::string_view back_to);
// The lowest level of a caller who can come to stand in a DOS directory
// (0 when every caller can): anyone in the start-up directory; elsewhere
// only by C, past the access rule, and past the drive rule when the
// directory is on another drive than the start-up directory. Nothing when
// no caller can (C is not enabled) or the directory does not exist.
std::optional<std::int16_t> lowest_level_reaching(HostState& hs, std::string_view dos_dir);
// Opens a file of the current directory for reading, unless it is a link
// to a file of a directory the caller may not enter: then, and when it is
// missing, nothing.
std::unique_ptr<dos::File> open_in_reach(HostState& hs, std::string_view name, dos::FileKind kind);
// Moves the caller to the path (a drive, a directory, or both): 0 changed,
// -1 refused or failed, the caller's message already sent and everything
// left where it was.
std::int16_t change_to_path(HostState& hs, std::string_view path);

// 0 acceptable; 1 illegal (empty, longer than 12, or naming anything but a
// plain file of the current directory), the caller already told.
std::int16_t is_illegal_name(HostState& hs, std::string_view name);

// The files only callers at the operator level may type, download or
// upload: the configuration, the log, the remote batch file and the host's
// other log files, by the DOS name the typed one opens (so every case and
// 8.3 cut of it) wherever they lie; and the mail files of the boot
// directory (public, comments, every account's), present or not, by where
// the name leads from the current directory (any drive, link or alias that
// reaches them).
bool is_operator_file(const HostState& hs, std::string_view name);

// Copies the line from index start on, at most max characters, into dest,
// then clears the line.
template <std::size_t L, std::size_t D>
void command_argument(BoundedText<L>& line, BoundedText<D>& dest, std::int16_t start, std::int16_t max) {
  std::string_view rest = start < static_cast<std::int16_t>(line.size()) && start >= 0
                              ? line.view().substr(static_cast<std::size_t>(start))
                              : std::string_view();
  std::size_t n = std::min<std::size_t>(rest.size(), max > 0 ? static_cast<std::size_t>(max) : 0);
  dest.assign_cut(rest.substr(0, n));
  line.clear();
}
