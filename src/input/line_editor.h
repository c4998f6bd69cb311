#pragma once
// The engine of the host's caller inputs: the multi-line text input
// (edit_line) and the one-line input (read_line). Keys from both ends and
// the passing of time go in; echo for the caller, console operations and
// what became of the line come out. It never touches the port, the
// keyboard or the clock: the driver in input/edit_line.cpp waits on the
// machine and feeds it.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bounded_text.h"
#include "input/line_field.h"

using EditLines = std::array<BoundedText<84>, 20>;

inline constexpr std::int16_t kEditMessage = 0;  // numbered lines "%2d[", 20 at most
inline constexpr std::int16_t kEditChat = 1;     // lines 0 and 1 in turn until F1

inline constexpr std::int16_t kMessageWidth = 70;
inline constexpr std::int16_t kChatWidth = 75;

// read_line's input: one line of at most m characters with its echo mode
// (kEchoChars, kEchoStars or kEchoNone), no prompt and no wrap: a full line
// keeps overwriting its last character. In a local session the operator's
// F1 only switches the chat; in a call it ends the input empty and calls
// the chat.
struct OneLine {
  std::int16_t m = 0;
  std::int16_t echo = kEchoChars;
  bool local_session = false;
};

// Moves the partial last word of a full line to the start of `next` (which
// must be empty: the moved characters overwrite its start) and ends the line
// after the break character before it. Returns how many characters moved: 0
// when the line ends in a break character or its last word has 20
// characters or more. Letters, digits and the apostrophe make words; every
// other printable character breaks them.
std::int16_t wrap_tail(BoundedText<84>& line, BoundedText<84>& next);

// What one input did to the edit.
enum class EditEvent : std::uint8_t {
  kNone,          // a key edited the line, or was ignored
  kLineEnded,     // RETURN ended the line (and the one line's input)
  kWrapped,       // the line filled; carried() characters went on to the next
  kTimeOutNoted,  // the chat's time-out: it ends at the next line end
  kTimedOut,      // the time-out ended the input (not the chat's)
  kF1,            // the operator's F1 ended the input
  kCarrierLost,   // the watched carrier went: the input ended
  // One line only:
  kChatSwitched,  // F1 in a local session: the chat's switch goes over, the input goes on
  kChatCalled,    // F1 in a call: the input ended empty, the operator chat is to run
};

class LineEditor {
 public:
  // Message mode (kEditMessage) expects its caller to have cleared the lines;
  // the chat clears lines 0 and 1 itself. A width beyond what a line buffer
  // holds is cut to it.
  LineEditor(EditLines& lines, std::int16_t width, std::int16_t mode);
  // The one line of read_line, held by the engine itself (text()).
  explicit LineEditor(const OneLine& one);

  // The first line's start (its prompt, or the chat's cleared lines).
  void start(EditOutput& out);
  // A key at the host's keyboard: its code, and for an extended key (code
  // 0) its scan code.
  EditEvent local_key(int code, int scan, EditOutput& out);
  // A byte from the caller.
  EditEvent remote_byte(std::uint8_t byte, EditOutput& out);
  // A pass with nothing from either end: true when the time-out must be
  // started now (the first such pass after a key, or after a time-out).
  bool quiet();
  // The time-out started at the last quiet() that asked for it has passed.
  EditEvent deadline_passed(EditOutput& out);
  // The watched carrier is gone.
  EditEvent carrier_lost();
  // The host was told to end: the message editor and the one line take
  // their time-out, the chat ends the line it is on as a time-out would at
  // its end, so that nobody has to press a key for the host to stop.
  EditEvent told_to_end(EditOutput& out);

  // Set once the input has ended: edit_line's or read_line's result.
  std::optional<std::int16_t> result() const { return result_; }
  // The line being edited (the one line: always 0), its text, and how many
  // characters the last wrap carried.
  int current() const { return current_; }
  std::string_view text() const { return field_.text(); }
  int carried() const { return carried_count_; }
  std::int16_t width() const { return width_; }
  bool one_line() const { return lines_ == nullptr; }

 private:
  EditEvent key(int c, EditOutput& out);
  // What the screens show for a typed key: the one line has its echo mode.
  char shown(int c) const;
  void start_line(EditOutput& out);
  EditEvent end_line(bool wrapped, EditOutput& out);
  EditEvent wrap(EditOutput& out);
  EditEvent one_line_f1(EditOutput& out);
  EditEvent end_one_line(EditOutput& out);
  // The held line follows the field; the one line is the field.
  void sync() {
    if (lines_ != nullptr) line(current_).assign_cut(field_.text());
  }
  BoundedText<84>& line(int i) { return (*lines_)[static_cast<std::size_t>(i)]; }

  EditLines* lines_ = nullptr;
  std::int16_t width_;
  std::int16_t mode_;
  OneLine one_;
  LineField field_;
  int current_ = 0;
  int carried_count_ = 0;
  bool carried_ = false;
  bool timed_out_ = false;
  bool restart_deadline_ = true;
  std::optional<std::int16_t> result_;
};
