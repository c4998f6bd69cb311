#pragma once
// DOS 8.3 names: which host names are shown as they are, the aliases of the
// others, the normal form of a name typed in DOS, and wildcard matching.
// Plain functions on strings; the file layer applies them to directories.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// A character DOS accepts in a file name (ASCII only).
bool is_name_char(char c);

// True when a host name already is a DOS name: only DOS characters, a base
// of 1 to 8 and an extension of 0 to 3 characters, at most one dot.
bool is_valid_83(std::string_view host_name);

// The 8.3 cut DOS makes of a name: upper case, the base (up to the first
// dot) cut to 8 characters and what follows the dot to 3; no dot when
// nothing follows it. No character is checked.
std::string cut_83(std::string_view name);

// The DOS form of one path component as typed: its 8.3 cut. "." and ".." stay. Nothing
// when it holds a character DOS refuses, a second dot or an empty base.
// With wildcards allowed, '*' and '?' are accepted too.
std::optional<std::string> normalize_component(std::string_view typed, bool wildcards);

// The DOS names of the entries of one directory, in the order given. Valid
// 8.3 names are shown in upper case; when several differ only in case the
// oldest entry keeps it. Every other name gets an alias BASE~N.EXT, N counted
// up per base from the oldest entry. Age is the entry's birth time (equal
// ages: byte order of the host names), so an entry keeps its DOS name when a
// sibling appears later: what an access rule names cannot be moved by
// adding a file or directory beside it.
std::vector<std::string> assign_dos_names(const std::vector<std::string>& host_names,
                                          const std::vector<std::int64_t>& ages);
// The same with every entry of one age: byte order alone decides.
std::vector<std::string> assign_dos_names(const std::vector<std::string>& host_names);

// DOS find matching: both are turned into the 11-character form of a
// directory entry ('*' fills its part with '?', '?' matches any character
// or none), so "*.*" matches every name and "*" only names without an
// extension.
bool wildcard_match(std::string_view pattern, std::string_view dos_name);

}  // namespace dos
