// The L command: the sub-directories and files of the DOS current directory,
// in the order the directory search gives them, paged for the caller.

#include <string>

#include "comm/serial_port.h"
#include "dos/dosfs.h"
#include "input/caller_io.h"
#include "machine/machine.h"
#include "services/file_commands.h"
#include "services/menus.h"
#include "state/host_state.h"

namespace {

constexpr int kPageLines = 20;
constexpr int kDirsPerLine = 5;
constexpr int kFilesPerLine = 3;

void drain_line(HostState& hs) {
  if (hs.session.local_mode == 0 && hs.port != nullptr) port_drain_input(hs, *hs.port);
}

// One directory column: the name, then a tab, and a second one for a short
// name, so that names fall into columns 16 characters apart.
void add_directory_name(std::string& line, const std::string& name, bool last_of_line) {
  line += name;
  if (last_of_line) return;
  line += '\t';
  if (name.size() < 8) line += '\t';
}

void add_file_entry(std::string& line, const dos::DirEntry& e, bool last_of_line) {
  line += e.name;
  if (e.name.size() < 8) {
    line += "\t    ";
  } else {
    line.append(e.name.size() < 12 ? 12 - e.name.size() : 0, ' ');
  }
  line += "  ";
  const std::string size = std::to_string(e.size);
  line += size;
  if (size.size() == 1) line += ' ';
  if (!last_of_line) line += '\t';
}

// Counts a line sent; false when the caller answered that the listing stops.
bool counted(HostState& hs, int& counter, bool drain_first) {
  if (++counter <= kPageLines) return true;
  if (drain_first) drain_line(hs);
  if (ask_continue(hs) == -1) return false;
  counter = 0;
  return true;
}

// The sub-directory section; false when the whole listing ends here.
bool list_sub_directories(HostState& hs, dos::Fs& fs, int& counter) {
  say(hs, "  Directory for " + fs.current_dir() + "\r\n\n");
  say(hs, "  Sub-Directories : ");
  say_newlines(hs, 1, 0);

  dos::FindState st;
  dos::DirEntry e;
  bool more = fs.find_first("*.*", dos::kDirectory, &st, &e);
  if (!more) return false;
  std::string line;
  int names = 0;
  while (more) {
    // Only plain directories: an entry with any further attribute is passed over.
    if (e.attr == dos::kDirectory) {
      ++names;
      add_directory_name(line, e.name, names == kDirsPerLine);
    }
    more = fs.find_next(&st, &e);
    if (names == kDirsPerLine) {
      say(hs, line + "\r\n");
      line.clear();
      names = 0;
      if (!counted(hs, counter, false)) return false;
    }
  }
  // The line the search ends on, empty after a full one.
  say(hs, line + "\r\n");
  if (!counted(hs, counter, false)) return false;
  if (counter > 17) {
    if (ask_continue(hs) == -1) return false;
    counter = 0;
  }
  return true;
}

void list_files(HostState& hs, dos::Fs& fs, int& counter) {
  say(hs, hs.session.in_personal_dir == 1 ? "\n  Directory of your Personal Directory : " : "\n  Files : ");
  say_newlines(hs, 1, 0);
  counter += 2;

  dos::FindState st;
  dos::DirEntry e;
  bool more = fs.find_first("*.*", 0, &st, &e);
  if (!more) {
    say_newlines(hs, 2, 0);
    return;
  }
  std::string line;
  int entries = 0;
  while (more) {
    ++entries;
    add_file_entry(line, e, entries == kFilesPerLine);
    more = fs.find_next(&st, &e);
    if (entries == kFilesPerLine || !more) {
      say(hs, line + "\r\n");
      line.clear();
      entries = 0;
      if (!counted(hs, counter, true)) return;
    }
  }
}

}  // namespace

void list_directory(HostState& hs) {
  dos::Fs& fs = *hs.machine->fs;
  say_newlines(hs, 3, 0);
  int counter = 0;
  bool go_on = true;
  if (hs.session.in_personal_dir != 1) go_on = list_sub_directories(hs, fs, counter);
  if (go_on) list_files(hs, fs, counter);
  drain_line(hs);
  press_enter_unless_expert(hs, 120000);
}
