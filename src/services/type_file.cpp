// The T command: a text file of the current directory, paged for the caller.

#include <memory>
#include <string>

#include "dos/dosfs.h"
#include "input/caller_io.h"
#include "input/local_input.h"
#include "log/entries.h"
#include "log/log.h"
#include "machine/machine.h"
#include "services/file_area.h"
#include "services/file_commands.h"
#include "services/menus.h"
#include "state/host_state.h"

namespace {

constexpr std::int16_t kArgumentChars = 40;
// Room for a bare 8.3 name: 8 + 1 + 3.
constexpr std::int16_t kPromptChars = 12;
constexpr std::size_t kPieceChars = 255;  // one read; a longer line comes in pieces
// 80 columns plus the "\r\n" that is counted with each piece.
constexpr std::size_t kScreenWidth = 82;
// The pause comes once the count exceeds this, so after 21 short lines, as the prompt text
// promises.
constexpr int kPageLines = 20;

// Sends the file piece by piece, each with its own line end, so a line longer than one read is
// broken on the caller's screen. The file stays open here even when the caller stops early;
// type_file closes it.
void show_lines(HostState& hs, dos::File& file) {
  std::string piece;
  int count = 0;
  while (file.read_line(&piece, kPieceChars)) {
    // The piece was a C string: a NUL in the file ends it.
    std::string text = piece.substr(0, piece.find('\0'));
    strip_line_end(static_cast<std::int16_t>(text.size()), text);
    text += "\r\n";
    say(hs, text);
    // Counts screen rows, not file lines: 200 characters plus the line end make 202, and 202 / 82
    // + 1 gives 3 rows.
    count += text.size() <= kScreenWidth ? 1 : static_cast<int>(text.size() / kScreenWidth) + 1;
    if (count > kPageLines) {
      if (ask_continue(hs) == -1) return;
      count = 0;
    }
  }
}

}  // namespace

void type_file(HostState& hs) {
  if (caller_level(hs) < hs.settings.type_level) {
    say_newlines(hs, 1, 1);
    say(hs, "\tSorry! Insufficient security to display a file.");
    say_newlines(hs, 1, 0);
    press_enter_unless_expert(hs, 60000);
    return;
  }

  BoundedText<kArgumentChars> name;
  // Stays 0 for a name from the command line or the local console; only the remote read_line can
  // set it to -1.
  std::int16_t read = 0;
  // A reply longer than two characters already carries the name, so the prompt is skipped.
  if (hs.response.size() > 2) {
    command_argument(hs.response, name, 2, kArgumentChars);
  } else {
    if (hs.session.expert_mode != 1) {
      // Line by line: one call of more than 83 characters would be broken.
      say(hs, "\r\n\r\n");
      say(hs, "       Enter the name of the file to be displayed. The output will be\r\n");
      say(hs, "       paused every 21 lines. Attempting to view binary files (.EXE,\r\n");
      say(hs, "       .COM, .ZIP, etc.) will produce VERY unpredictable results!\r\n\r\n");
    } else {
      say_newlines(hs, 1, 0);
    }
    say(hs, std::string(16, ' ') + "Enter Filename : ");
    if (hs.session.local_mode != 0) {
      read_console_line(hs, kPromptChars, name);
    } else {
      read = read_line(hs, kPromptChars, name, kEchoChars, 60000);
    }
  }
  // A failed read is tested first, so its name is not checked at all.
  if (read == -1 || is_illegal_name(hs, name.view()) != 0) {
    hs.response.clear();
    return;
  }

  // Decided before the file is opened, so none of its text is read for a caller below sysop_level.
  if (is_operator_file(hs, name.view()) && caller_level(hs) < hs.settings.sysop_level) {
    say_newlines(hs, 1, 1);
    say(hs, "\tSorry! Insufficient security to display this file.");
    say_newlines(hs, 1, 0);
    log_if_on(hs, LogEntry::kTypeAttempted, {name.view()});
    press_enter_unless_expert(hs, 60000);
    return;
  }

  // Any failure to open gives a null pointer and is reported as not found.
  std::unique_ptr<dos::File> file = open_in_reach(hs, name.view(), dos::FileKind::kText);
  if (!file) {
    say_newlines(hs, 2, 0);
    say(hs, "\t\t\aERROR!! " + name.str() + " not found!!\r\n");
  } else {
    say_newlines(hs, 4, 0);
    show_lines(hs, *file);
    file->close();
  }
  say_newlines(hs, 2, 0);
  press_enter_unless_expert(hs, 120000);
  hs.response.clear();
}
