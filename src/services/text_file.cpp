#include "services/text_file.h"

#include <cassert>
#include <memory>
#include <string>

#include "base/dos_text.h"
#include "dos/dosfs.h"
#include "input/caller_io.h"
#include "input/local_input.h"
#include "machine/machine.h"
#include "services/menus.h"
#include "state/host_state.h"

namespace {

constexpr std::size_t kPieceChars = 255;  // one read; a longer line comes in pieces
static_assert(kPieceChars <= decltype(HostState::response)::capacity);
constexpr int kPageLines = 21;

// The piece as the caller gets it: its line end replaced by CR LF, sent in
// one call, so the line sender's 83-character rule sees the whole line.
void say_piece(HostState& hs, const std::string& piece) {
  // The line was a C string: a NUL byte in the file ends it.
  std::string text = piece.substr(0, piece.find('\0'));
  strip_line_end(static_cast<std::int16_t>(text.size()), text);
  text += "\r\n";
  say(hs, text);
}

}  // namespace

std::int16_t show_text_file(HostState& hs, std::string_view name, std::int16_t mode) {
  // Built without the old 40-character limit: a long boot directory only
  // makes a longer path, which the file layer still checks.
  const std::string path = dos_path_join(hs.boot_dir.view(), name);
  std::unique_ptr<dos::File> file = hs.machine->fs->open(path, dos::OpenMode::kRead, dos::FileKind::kText);
  if (!file) return -1;

  say_newlines(hs, 1, 0);
  std::string piece;
  // Each piece passes through the response buffer, the host's scratch line,
  // so that no piece is longer than a response.
  auto read_piece = [&] {
    bool got = file->read_line(&piece, kPieceChars);
    (void)hs.response.assign(got ? std::string_view(piece) : std::string_view());  // at most kPieceChars
    return got;
  };
  int count = 0;
  auto show_counted = [&] {
    say_piece(hs, piece);
    if (++count == kPageLines) {
      press_enter(hs, 120000);
      count = 0;
    }
  };

  bool more = read_piece();
  if (mode == kTextMessage) {
    say_newlines(hs, 4, 0);
    while (more) {
      if (!piece.empty() && piece[0] == '.') {
        say_newlines(hs, 1, 0);
        more = read_piece();
        if (!more) break;
        std::int16_t answer = ask_continue(hs);
        say_newlines(hs, 4, 0);
        count = 0;
        if (answer == -1) break;
      } else {
        show_counted();
        more = read_piece();
      }
    }
  } else {
    while (more) {
      show_counted();
      more = read_piece();
    }
  }
  file->close();
  hs.response.clear();
  return 0;
}
