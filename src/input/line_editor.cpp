#include "input/line_editor.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "machine/keyboard.h"

namespace {

constexpr int kWordLimit = 20;  // a last word this long stays on its line
constexpr std::string_view kRubOut = "\b \b";
// Neither kEditMessage nor kEditChat: read_line's line.
constexpr std::int16_t kOneLineMode = -1;

bool is_break(char c) {
  const bool printable = c >= 0x20 && c <= 0x7E;
  const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '\'';
  return printable && !word;
}

}  // namespace

std::int16_t wrap_tail(BoundedText<84>& line, BoundedText<84>& next) {
  const int n = static_cast<int>(line.size());
  int b = n - 1;
  const int lowest = std::max(n - kWordLimit, 0);
  while (b >= lowest && !is_break(line[static_cast<std::size_t>(b)])) --b;
  if (b < lowest || b == n - 1) return 0;
  const std::string_view tail = line.view().substr(static_cast<std::size_t>(b) + 1);
  // The word overwrites the start of the next buffer and keeps what lay
  // beyond it there: a line the caller typed before and came back to keeps
  // its tail.
  std::string joined(tail);
  if (next.size() > tail.size()) joined.append(next.view().substr(tail.size()));
  next.assign_cut(joined);
  const auto moved = static_cast<std::int16_t>(tail.size());
  line.truncate(static_cast<std::size_t>(b) + 1);
  return moved;
}

LineEditor::LineEditor(EditLines& lines, std::int16_t width, std::int16_t mode)
    : lines_(&lines),
      width_(std::clamp<std::int16_t>(width, 0, static_cast<std::int16_t>(BoundedText<84>::capacity))),
      mode_(mode),
      field_(FieldKind::kCaller, width_) {}

// The one line has no prompt, no wrap and no line after it.
LineEditor::LineEditor(const OneLine& one)
    : width_(std::max<std::int16_t>(one.m, 0)),
      mode_(kOneLineMode),
      one_(one),
      field_(FieldKind::kCaller, width_, {}, one.echo != kEchoNone) {}

void LineEditor::start(EditOutput& out) {
  if (mode_ == kEditChat) {
    line(0).clear();
    line(1).clear();
    carried_ = false;
  }
  current_ = 0;
  timed_out_ = false;
  start_line(out);
}

void LineEditor::start_line(EditOutput& out) {
  if (mode_ == kEditMessage) {
    out.say(fmt::format("{:2d}[", current_ + 1));
  }
  out.mark_start();
  if (one_line()) return;
  // A word carried over from the line before is shown and edited on.
  field_ = LineField(FieldKind::kCaller, width_, line(current_).view());
  if (!field_.text().empty()) {
    out.say(field_.text());
    field_.move_to_end();
  }
  sync();
}

EditEvent LineEditor::local_key(int code, int scan, EditOutput& out) {
  if (result_) return EditEvent::kNone;
  if (code == pc_key::kExtended) {
    restart_deadline_ = true;
    if (scan != pc_key::kF1) return EditEvent::kNone;
    if (one_line()) return one_line_f1(out);
    result_ = 0;
    return EditEvent::kF1;
  }
  return key(code, out);
}

EditEvent LineEditor::remote_byte(std::uint8_t byte, EditOutput& out) {
  if (result_) return EditEvent::kNone;
  return key(LineField::caller_key(byte), out);
}

EditEvent LineEditor::key(int c, EditOutput& out) {
  // Any key, even one that is ignored, restarts the time-out.
  restart_deadline_ = true;
  if (c == pc_key::kReturn) return end_line(false, out);
  if (c == pc_key::kBackspace) {
    field_.backspace(out);
    sync();
    return EditEvent::kNone;
  }
  if (!field_.takes(c)) return EditEvent::kNone;
  field_.type(static_cast<char>(c), shown(c), out);
  sync();
  // The one line and the twentieth line of a message have nowhere to wrap
  // to: they keep overwriting their last column.
  const bool no_wrap = one_line() || (mode_ == kEditMessage && current_ == 19);
  if (field_.full() && !no_wrap) return wrap(out);
  return EditEvent::kNone;
}

char LineEditor::shown(int c) const {
  if (!one_line() || one_.echo == kEchoChars) return static_cast<char>(c);
  return one_.echo == kEchoStars ? '*' : '\0';
}

EditEvent LineEditor::wrap(EditOutput& out) {
  const int next = mode_ == kEditChat ? 1 - current_ : current_ + 1;
  if (mode_ == kEditChat) line(next).clear();
  carried_count_ = wrap_tail(line(current_), line(next));
  // The carried characters go from both screens, from the right.
  for (int k = 1; k <= carried_count_; ++k) {
    const int column = width_ - k;
    out.echo(kRubOut);
    out.go_to(column);
    out.print(" ");
  }
  field_ = LineField(FieldKind::kCaller, width_, line(current_).view());
  field_.move_to_end();
  if (mode_ == kEditChat) {
    current_ = next;
    carried_ = true;
  }
  end_line(true, out);
  return EditEvent::kWrapped;
}

EditEvent LineEditor::one_line_f1(EditOutput& out) {
  if (one_.local_session) return EditEvent::kChatSwitched;
  // The bell at both ends calls the operator; the chat that follows takes
  // the place of the line.
  out.say("\a");
  field_ = LineField(FieldKind::kCaller, width_, {}, one_.echo != kEchoNone);
  result_ = 0;
  return EditEvent::kChatCalled;
}

EditEvent LineEditor::end_one_line(EditOutput& out) {
  field_.end();
  out.newline(false);
  result_ = timed_out_ ? -1 : 0;
  return timed_out_ ? EditEvent::kTimedOut : EditEvent::kLineEnded;
}

EditEvent LineEditor::end_line(bool wrapped, EditOutput& out) {
  if (one_line()) return end_one_line(out);
  const EditEvent event = wrapped ? EditEvent::kWrapped : EditEvent::kLineEnded;
  out.newline(false);
  if (mode_ == kEditMessage) {
    field_.end();
    sync();
    if (line(current_).empty()) {
      result_ = static_cast<std::int16_t>(current_ - 1);
      return event;
    }
    if (current_ == 19) {
      result_ = 19;
      return event;
    }
    ++current_;
  } else {
    // RETURN reuses the line; after a wrap the other line, holding the
    // carried word, is the one to go on with.
    if (!carried_) line(current_).clear();
    carried_ = false;
    if (timed_out_) {
      result_ = 0;
      return event;
    }
  }
  start_line(out);
  return event;
}

bool LineEditor::quiet() {
  if (result_ || !restart_deadline_) return false;
  restart_deadline_ = false;
  return true;
}

EditEvent LineEditor::deadline_passed(EditOutput& out) {
  if (result_) return EditEvent::kNone;
  restart_deadline_ = true;
  if (mode_ == kEditChat) {
    timed_out_ = true;
    return EditEvent::kTimeOutNoted;
  }
  if (one_line()) {
    // The line ends on screen as RETURN would end it, without the bell.
    timed_out_ = true;
    return end_one_line(out);
  }
  out.newline(true);
  result_ = -1;
  return EditEvent::kTimedOut;
}

EditEvent LineEditor::carrier_lost() {
  if (result_) return EditEvent::kNone;
  result_ = -1;
  return EditEvent::kCarrierLost;
}

EditEvent LineEditor::told_to_end(EditOutput& out) {
  if (result_) return EditEvent::kNone;
  if (mode_ != kEditChat) return deadline_passed(out);
  timed_out_ = true;
  return end_line(false, out);
}
