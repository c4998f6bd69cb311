#include "input/line_field.h"

#include <algorithm>

namespace {

constexpr char kBackspace = 8;
constexpr int kDel = 0x7F;
constexpr std::string_view kRubOut = "\b \b";

}  // namespace

void EditOutput::add(EditOpKind kind, std::string_view text) {
  // Consecutive bytes of one kind travel as one operation.
  if ((kind == EditOpKind::kEcho || kind == EditOpKind::kPrint) && !ops.empty() &&
      ops.back().kind == kind) {
    ops.back().text.append(text);
    return;
  }
  ops.push_back({kind, std::string(text)});
}

LineField::LineField(FieldKind kind, std::int16_t m, std::string_view initial, bool shown)
    : kind_(kind),
      shown_(shown),
      size_(std::max<int>(m, 0)),
      buf_(static_cast<std::size_t>(size_) + 1, '\0'),
      last_(size_ - 1) {
  std::copy_n(initial.begin(), std::min<std::size_t>(initial.size(), static_cast<std::size_t>(size_)),
              buf_.begin());
}

bool LineField::takes(int key) const {
  return key >= 0x20 && key <= (kind_ == FieldKind::kCaller ? 0x7E : 0x7D);
}

int LineField::caller_key(int byte) { return byte == kDel ? kBackspace : byte; }

void LineField::echo(std::string_view bytes, EditOutput& out) const {
  if (kind_ == FieldKind::kCaller && shown_) out.echo(bytes);
}

void LineField::backspace(EditOutput& out) {
  // The cursor stands after the last character: that one goes.
  if (position_ <= last_ && at(position_) == '\0') {
    if (position_ > 0) echo(kRubOut, out);
    position_ = std::max(position_ - 1, 0);
    at(position_) = '\0';
    out.go_to(position_);
    out.print(" ");
    out.go_to(position_);
  }
  // A full line: the cursor stands on its last character, which goes
  // without the cursor moving back.
  if (full()) {
    at(position_) = '\0';
    out.print(" ");
    out.go_to(position_);
    echo(kRubOut, out);
  }
}

void LineField::type(char c, char shown, EditOutput& out) {
  if (last_ < 0) return;
  if (full()) echo(std::string_view(&kBackspace, 1), out);
  if (shown != 0) {
    out.print(std::string_view(&shown, 1));
    echo(std::string_view(&shown, 1), out);
  }
  at(position_) = c;
  ++position_;
  if (position_ > last_) {
    position_ = last_;
  } else if (kind_ == FieldKind::kCaller) {
    at(position_) = '\0';
  }
  out.go_to(position_);
}

void LineField::end() {
  if (kind_ == FieldKind::kCaller) {
    if (position_ == last_) ++position_;
    at(position_) = '\0';
  } else if (position_ + 1 <= size_) {
    // Behind the position: a full line keeps the character it stands on.
    at(position_ + 1) = '\0';
  }
}

void LineField::move_to_end() {
  position_ = std::min(static_cast<int>(text().size()), std::max(last_, 0));
}
