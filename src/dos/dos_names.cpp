/*
 * Turns host file names into unique DOS 8.3 names and matches DOS names against patterns.
 * assign_dos_names makes two passes over one set of taken names: valid 8.3 names claim their
 * upper-case form first, then the rest get numbered aliases that must avoid them. The result
 * depends on the whole list, so leaving an entry out can change another's alias. wildcard_match
 * lays pattern and name out in the same 11 columns and compares them one by one.
 */
#include "dos/dos_names.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <set>

#include "base/dos_text.h"

namespace dos {
namespace {

// Characters of an alias: DOS characters in upper case, spaces and dots
// dropped, anything else (one UTF-8 sequence counts once) as '_'.
std::string alias_part(std::string_view s) {
  std::string out;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c == ' ' || c == '.') continue;
    if (c >= 0x80 && c < 0xC0) continue;  // UTF-8 continuation byte
    out.push_back(is_name_char(ch) ? ascii_upper(ch) : '_');
  }
  return out;
}

// The 11-character directory form: base padded to 8, extension to 3.
std::string entry_form(std::string_view name) {
  // Split at the first dot these two would have an empty base, so they are copied as they are:
  // ".." becomes two dots and nine spaces.
  if (name == "." || name == "..") {
    std::string f(name);
    f.resize(11, ' ');
    return f;
  }
  std::string f(11, ' ');
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  for (std::size_t i = 0; i < base.size() && i < 8; ++i) f[i] = ascii_upper(base[i]);
  for (std::size_t i = 0; i < ext.size() && i < 3; ++i) f[8 + i] = ascii_upper(ext[i]);
  return f;
}

// One part of a pattern into width characters; '*' fills the rest with '?'.
void pattern_part(std::string_view part, char* out, std::size_t width) {
  for (std::size_t i = 0, j = 0; i < part.size() && j < width; ++i) {
    if (part[i] == '*') {
      while (j < width) out[j++] = '?';
      return;
    }
    out[j++] = ascii_upper(part[i]);
  }
}

}  // namespace

bool is_name_char(char ch) {
  auto c = static_cast<unsigned char>(ch);
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating zero of its list, so a zero byte must be ruled out first.
  return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool is_valid_83(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;  // "NAME." is another host name
  return std::all_of(base.begin(), base.end(), is_name_char) &&
         std::all_of(ext.begin(), ext.end(), is_name_char);
}

std::string cut_83(std::string_view name) {
  const std::size_t dot = name.find('.');
  std::string out = upper_cased(name.substr(0, dot).substr(0, 8));
  if (dot != std::string_view::npos && dot + 1 < name.size()) {
    out += '.';
    out += upper_cased(name.substr(dot + 1).substr(0, 3));
  }
  return out;
}

std::optional<std::string> normalize_component(std::string_view typed, bool wildcards) {
  if (typed == "." || typed == "..") return std::string(typed);
  std::size_t dot = typed.find('.');
  std::string_view base = typed.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : typed.substr(dot + 1);
  // A single trailing dot passes here, unlike in is_valid_83: "NAME." has an empty extension and
  // cut_83 returns "NAME".
  if (base.empty() || ext.find('.') != std::string_view::npos) return std::nullopt;
  auto ok = [wildcards](char c) { return is_name_char(c) || (wildcards && (c == '*' || c == '?')); };
  if (!std::all_of(base.begin(), base.end(), ok) || !std::all_of(ext.begin(), ext.end(), ok)) {
    return std::nullopt;
  }
  return cut_83(typed);
}

std::vector<std::string> assign_dos_names(const std::vector<std::string>& host_names) {
  return assign_dos_names(host_names, std::vector<std::int64_t>(host_names.size(), 0));
}

std::vector<std::string> assign_dos_names(const std::vector<std::string>& host_names,
                                          const std::vector<std::int64_t>& ages) {
  const std::size_t n = host_names.size();
  std::vector<std::string> dos(n);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  auto age = [&](std::size_t i) { return i < ages.size() ? ages[i] : 0; };
  // Sorting by age and then by name makes the result independent of the order in which the host
  // lists the entries.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (age(a) != age(b)) return age(a) < age(b);
    return host_names[a] < host_names[b];
  });

  // Valid names first; the oldest of a case group wins.
  std::set<std::string> taken;
  std::vector<std::size_t> long_names;
  for (std::size_t i : order) {
    // The validity test comes first so that a name that is not 8.3 does not enter taken. A failed
    // insert means an earlier entry differing only in case holds the name.
    if (is_valid_83(host_names[i]) && taken.insert(upper_cased(host_names[i])).second) {
      dos[i] = upper_cased(host_names[i]);
    } else {
      long_names.push_back(i);
    }
  }

  // Then the aliases, oldest first. Each base remembers
  // its last number so a crowded directory stays linear.
  std::map<std::string, unsigned long> next_number;
  for (std::size_t i : long_names) {
    std::string_view h = host_names[i];
    while (!h.empty() && h.front() == '.') h.remove_prefix(1);
    // Leading dots are gone by now, so ".bashrc" has no extension and becomes BASHRC~1. The last
    // dot splits the rest: "archive.tar.gz" gives base ARCHIVETAR and extension GZ, hence
    // ARCHIV~1.GZ.
    std::size_t dot = h.rfind('.');
    std::string base = alias_part(h.substr(0, dot));
    std::string ext = dot == std::string_view::npos ? std::string() : alias_part(h.substr(dot + 1));
    if (base.empty()) base.push_back('_');
    if (ext.size() > 3) ext.resize(3);
    // Bases that agree in six characters and extension share a counter, because with a one-digit
    // number they would give the same alias.
    std::string key = base.substr(0, 6);
    key += '.';
    key += ext;
    unsigned long& num = next_number[key];
    for (;;) {
      // Appended, not "~" + to_string(): GCC 12 -O2 warns falsely (-Wrestrict) on that.
      std::string tilde(1, '~');
      tilde += std::to_string(++num);
      // The base gives way to the number: "~1" leaves six characters, "~10" five. Capping the size
      // at 7 keeps one base character and stops the subtraction from wrapping below zero.
      std::string candidate = base.substr(0, 8 - std::min<std::size_t>(tilde.size(), 7)) + tilde;
      if (!ext.empty()) {
        candidate += '.';
        candidate += ext;
      }
      if (taken.insert(candidate).second) {
        dos[i] = candidate;
        break;
      }
    }
  }
  return dos;
}

bool wildcard_match(std::string_view pattern, std::string_view dos_name) {
  std::string p(11, ' ');
  if (pattern == "." || pattern == "..") {
    p = entry_form(pattern);
  } else {
    std::size_t dot = pattern.find('.');
    pattern_part(pattern.substr(0, dot), p.data(), 8);
    if (dot != std::string_view::npos) pattern_part(pattern.substr(dot + 1), p.data() + 8, 3);
  }
  std::string n = entry_form(dos_name);
  for (std::size_t i = 0; i < 11; ++i) {
    // '?' also accepts the padding, so "AB?.C" matches AB.C, while "AB" fails on it at the ninth
    // column, where the pattern has a space.
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

}  // namespace dos
