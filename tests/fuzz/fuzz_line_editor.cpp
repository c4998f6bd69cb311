// The shared line editor's engine with keys from both ends and time in any
// order, driven as edit_line and read_line drive it, in each of its modes
// (the message editor, the chat, read_line's one line with each echo mode,
// in a call and in a local session): no line grows past its width or its
// buffer, lines hold no NUL, the result and the events are ones the mode
// can give and the result never changes, and both screens (the caller's
// terminal and the console, played back) show the line being edited exactly
// as it is held, or as its echo mode shows it.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "input/edit_transcript.h"
#include "input/line_editor.h"
#include "machine/keyboard.h"

namespace {

// A plain terminal: BS one column left, CR to the row's start, LF down.
struct Terminal {
  std::vector<std::string> rows{std::string()};
  std::size_t row = 0;
  std::size_t column = 0;

  void take(std::string_view bytes) {
    for (char c : bytes) {
      if (c == '\b') {
        if (column > 0) --column;
      } else if (c == '\r') {
        column = 0;
      } else if (c == '\n') {
        if (++row == rows.size()) rows.emplace_back();
      } else if (c == '\a') {
      } else if (c >= 0x20 && c <= 0x7E) {
        std::string& r = rows[row];
        if (r.size() <= column) r.resize(column + 1, ' ');
        r[column++] = c;
      } else {
        std::abort();  // nothing else ever goes to the caller
      }
    }
  }
};

std::string trimmed(std::string_view s) {
  std::size_t end = s.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1));
}

std::string field_of(const std::vector<std::string>& rows, std::size_t row, std::size_t column) {
  if (row >= rows.size() || rows[row].size() <= column) return {};
  return trimmed(std::string_view(rows[row]).substr(column));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // The mode: bit 1 read_line's one line, then bit 0 a local session and
  // the echo mode above; else bit 0 the chat.
  const bool one_line = (data[0] & 2) != 0;
  const std::int16_t mode = (data[0] & 1) != 0 ? kEditChat : kEditMessage;
  const auto width = static_cast<std::int16_t>(data[1] % 96);  // past the buffer too
  const OneLine one{width, static_cast<std::int16_t>((data[0] >> 2) % 3), (data[0] & 1) != 0};
  const std::int64_t timeout = 100 * (1 + data[2] % 50);
  const std::size_t cap = one_line ? static_cast<std::size_t>(width)
                                   : std::min<std::size_t>(static_cast<std::size_t>(width), BoundedText<84>::capacity);

  EditLines lines;
  LineEditor editor = one_line ? LineEditor(one) : LineEditor(lines, width, mode);
  EditTranscript console;
  Terminal caller;
  EditOutput out;
  auto play = [&] {
    for (const EditOp& op : out.ops) {
      if (op.kind == EditOpKind::kGoTo && (op.column < 0 || op.column > width)) std::abort();
      if (op.kind == EditOpKind::kEcho || op.kind == EditOpKind::kSay) caller.take(op.text);
      if (op.kind == EditOpKind::kNewline) caller.take(op.bell ? "\r\n\a" : "\r\n");
    }
    console.play(out);
  };
  editor.start(out);
  play();

  std::int64_t now = 0;
  std::int64_t deadline = -1;
  std::optional<std::int16_t> result;
  for (std::size_t i = 3; i + 1 < size && !editor.result(); i += 2) {
    out.ops.clear();
    const std::uint8_t arg = data[i + 1];
    EditEvent event = EditEvent::kNone;
    switch (data[i] % 8) {
      case 0:
      case 1:
      case 2: event = editor.remote_byte(arg, out); break;
      case 3:
        // Extended keys take their scan code from the next byte pair.
        event = arg == 0 && i + 3 < size ? editor.local_key(pc_key::kExtended, data[i += 2], out)
                                         : editor.local_key(arg, 0, out);
        break;
      case 4:
      case 5:
        // A quiet pass, some time on: as the driver does.
        now += arg * 10;
        if (editor.quiet()) deadline = now + timeout;
        if (deadline >= 0 && now > deadline) event = editor.deadline_passed(out);
        break;
      case 6:
        if (arg == 0xFF) event = editor.carrier_lost();
        break;
      case 7:
        if (arg == 0xFF) event = editor.told_to_end(out);
        break;
    }
    play();

    for (const BoundedText<84>& l : lines) {
      if (l.size() > cap || l.view().find('\0') != std::string_view::npos) std::abort();
    }
    if (editor.text().size() > cap || editor.text().find('\0') != std::string_view::npos) std::abort();
    const int current = editor.current();
    const bool chat_event = event == EditEvent::kChatSwitched || event == EditEvent::kChatCalled;
    if (one_line) {
      if (current != 0 || event == EditEvent::kWrapped || event == EditEvent::kTimeOutNoted ||
          event == EditEvent::kF1) {
        std::abort();
      }
      if (event == (one.local_session ? EditEvent::kChatCalled : EditEvent::kChatSwitched)) std::abort();
      if (event == EditEvent::kChatCalled && (editor.result() != 0 || !editor.text().empty())) std::abort();
    } else {
      if (chat_event) std::abort();
      if (current < 0 || current > (mode == kEditChat ? 1 : 19)) std::abort();
      if (mode == kEditChat && event == EditEvent::kTimedOut) std::abort();
      if (mode == kEditMessage && event == EditEvent::kTimeOutNoted) std::abort();
    }

    if (!editor.result()) {
      // Both screens show the line being edited, from the field's start, as
      // its echo mode shows it; edit_line's lines hold it too.
      if (!one_line && lines[static_cast<std::size_t>(current)].view() != editor.text()) std::abort();
      std::string held = trimmed(editor.text());
      if (one_line && one.echo == kEchoStars) held.assign(editor.text().size(), '*');
      if (one_line && one.echo == kEchoNone) held.clear();
      const auto row = static_cast<std::size_t>(console.start_row);
      const auto column = static_cast<std::size_t>(console.start_column);
      if (field_of(console.rows, row, column) != held) std::abort();
      if (caller.row != row || field_of(caller.rows, row, column) != held) std::abort();
    }
  }

  result = editor.result();
  if (result) {
    const std::int16_t r = *result;
    if (mode == kEditChat || one_line ? (r != 0 && r != -1) : (r < -1 || r > 19)) std::abort();
    // The result stays, whatever comes after.
    out.ops.clear();
    editor.remote_byte('\r', out);
    editor.local_key(pc_key::kExtended, pc_key::kF1, out);
    editor.told_to_end(out);
    if (editor.result() != result || !out.ops.empty()) std::abort();
  }
  return 0;
}
