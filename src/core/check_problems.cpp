/*
 * Builds the text that says which configuration line failed and why. check_problems puts the note
 * behind the abort message first and the other problem notes after it in their stored order, each
 * laid out by entry. check_directory_problem has no note to draw on and finds the reason by
 * questioning the DOS layer.
 */
#include "core/check_problems.h"

#include <fmt/format.h>

#include "base/dos_text.h"
#include "dos/dosfs.h"
#include "machine/machine.h"
#include "state/host_state.h"

namespace {

// A message without the line ends some of them carry.
std::string without_line_ends(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return std::string(text);
}

void entry(std::string& out, const ConfigNote& n, std::string_view headline, int first_problem) {
  out += fmt::format("{}: {}\n", check_where(n.at), headline);
  const std::string own = without_line_ends(n.message);
  // The note's message and reason are printed only where they differ from the headline, so a note
  // whose reason became the headline does not repeat it.
  const bool own_differs = !own.empty() && own != headline;
  const bool why = !n.why.empty() && n.why != headline;
  if (own_differs && why) {
    out += fmt::format("  \"{}\": {}\n", own, n.why);
  } else if (own_differs) {
    out += fmt::format("  \"{}\"\n", own);
  } else if (why) {
    out += fmt::format("  {}\n", n.why);
  }
  // 0 means that no note is marked as a problem; the entry for the first faulty line itself must
  // not name that line as its cause.
  if (n.after_earlier && first_problem != 0 && first_problem != n.at.line) {
    out += fmt::format("  refused because line {} has a problem\n", first_problem);
  }
  if (n.stopped && own != headline) out += "  reading stopped at this line: the lines after it were not read\n";
}

bool same_line(ConfigLineRef a, ConfigLineRef b) { return a.line == b.line && a.keyword == b.keyword; }

}  // namespace

std::string check_where(ConfigLineRef at) {
  if (at.line == 0) return "CORVALEN.CFG";
  std::string out = fmt::format("CORVALEN.CFG line {}", at.line);
  std::string_view name = at.keyword;
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  if (!name.empty()) out += fmt::format(" ({})", name);
  return out;
}

std::string check_problems(const HostState& hs, const ConfigReport& report) {
  if (!report.read) return {};
  int first_problem = 0;
  for (const ConfigNote& n : report.notes) {
    if (n.problem) {
      first_problem = n.at.line;
      break;
    }
  }
  std::string out;
  entry(out, report.shown, without_line_ends(hs.abort_message.view()), first_problem);
  for (const ConfigNote& n : report.notes) {
    // The shown note already opened the report. Line and keyword must both match to skip a note.
    if (!n.problem || same_line(n.at, report.shown.at)) continue;
    entry(out, n, n.message.empty() ? n.why : without_line_ends(n.message), first_problem);
  }
  return out;
}

std::string check_directory_problem(const HostState& hs, ConfigLineRef at, std::string_view path) {
  dos::Fs& fs = *hs.machine->fs;
  const char letter = path.empty() ? '\0' : ascii_upper(path[0]);
  // The first matching test wins, from the path's spelling to what lies on disk. Start-up has
  // already failed to enter the path, so one that still proves to be a directory is put down to
  // its length.
  std::string why;
  if (!path.empty() && path[0] == ' ') {
    why = "the path begins with a blank";
  } else if (path.size() >= 2 && path[1] == ':' && letter >= 'A' && letter <= 'Z' && !fs.drive_exists(letter - 'A')) {
    why = fmt::format("drive {}: is not mapped (--drive {}=DIR maps it)", path[0], path[0]);
  } else if (auto full = fs.full_path(path); !full) {
    why = fmt::format("{} is no DOS path", path);
  } else if (fs.is_directory(*full)) {
    why = fmt::format("{} is longer than a directory path may be", *full);
  } else if (fs.file_size(*full) >= 0) {
    why = fmt::format("{} is not a directory", *full);
  } else {
    why = fmt::format("{} does not exist", *full);
  }
  std::string out = fmt::format("{}: {}\n", check_where(at), without_line_ends(hs.abort_message.view()));
  out += fmt::format("  {}\n", why);
  return out;
}
