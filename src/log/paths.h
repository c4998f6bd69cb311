#pragma once
// The log's files, all in the boot directory.

#include <string_view>

#include "base/bounded_text.h"

struct HostState;

inline constexpr std::string_view kLogName = "CORVALEN.LOG";  // the log, newest block first
inline constexpr std::string_view kTempLogName = "CORVALEN.TMP";  // the block of the call in progress
// Used only while a merge runs, in the boot directory's private directory
// where no caller reaches: the merged text being built, and a second name
// of it that stays until that text is the log. A merge made where files get
// no second names (or by an older host) renames the temporary log to
// CORVALEN.MRG once the merged text is complete.
inline constexpr std::string_view kMergeNewName = "CORVALEN.NEW";
inline constexpr std::string_view kMergeNextName = "CORVALEN.NXT";
inline constexpr std::string_view kMergeDoneName = "CORVALEN.MRG";

using PathBuffer = BoundedText<127>;  // the host's 128-byte path buffer

// The boot directory, a backslash unless it already ends in one, and the
// file name. A result that would not fit leaves *out empty.
void boot_dir_path(const HostState& hs, std::string_view file_name, PathBuffer* out);
