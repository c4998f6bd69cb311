#pragma once
// The edited field shared by every line input of the host: one place for
// backspace, the overwrite of the last column and the echo. It only
// computes: what the caller's screen and the console must do comes out as a
// list of operations that the input's driver carries out on the machine.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Echo modes of the one-line inputs.
inline constexpr std::int16_t kEchoNone = 0;
inline constexpr std::int16_t kEchoChars = 1;
inline constexpr std::int16_t kEchoStars = 2;

// What an edit asks of the two screens, in order.
enum class EditOpKind : std::uint8_t {
  kEcho,       // bytes to the caller, never waiting (dropped when the ring is full)
  kPrint,      // text on the console
  kGoTo,       // the console cursor to the field start + column
  kMarkStart,  // the console cursor becomes the field start
  kSay,        // text to both ends, as say() sends it
  kNewline,    // one line end at both ends (say_newlines), with the bell if asked
};

struct EditOp {
  EditOpKind kind;
  std::string text;         // kEcho, kPrint, kSay
  std::int16_t column = 0;  // kGoTo
  bool bell = false;        // kNewline
};

struct EditOutput {
  std::vector<EditOp> ops;

  void echo(std::string_view bytes) { add(EditOpKind::kEcho, bytes); }
  void print(std::string_view text) { add(EditOpKind::kPrint, text); }
  void go_to(int column) { ops.push_back({EditOpKind::kGoTo, {}, static_cast<std::int16_t>(column)}); }
  void mark_start() { ops.push_back({EditOpKind::kMarkStart, {}}); }
  void say(std::string_view text) { add(EditOpKind::kSay, text); }
  void newline(bool bell) { ops.push_back({EditOpKind::kNewline, {}, 0, bell}); }

 private:
  void add(EditOpKind kind, std::string_view text);
};

// The caller's input (read_line, edit_line) and the inputs of the host's
// keyboard alone (read_local_line, read_console_line) edit alike, but differ
// in the keys they take, in whether the caller's screen follows, and in
// where the line's terminator goes.
enum class FieldKind : std::uint8_t {
  kCaller,  // 0x20..0x7E; echoed to the caller; a NUL follows every character
  kLocal,   // 0x20..0x7D; console only; the NUL is written when the line ends
};

// A buffer of m + 1 bytes as the host always had it: the line holds up to m
// characters, a full line keeps overwriting its last one, and the position
// never passes the last column.
class LineField {
 public:
  // A caller's field that is not shown (`shown` false: no echo) sends the
  // caller nothing at all, not even for a backspace or an overwrite.
  LineField(FieldKind kind, std::int16_t m, std::string_view initial = {}, bool shown = true);

  // A printable key of this kind of field.
  bool takes(int key) const;
  // The key a caller's byte is: today's terminals send DEL for their
  // Backspace key, and a caller never means DEL as text, so it is a
  // backspace. The host's keyboard gives its keys as they are.
  static int caller_key(int byte);
  // Erases the character before the cursor, or a full line's last one. With
  // nothing to erase nothing is sent: a line that echoes the host's bytes
  // back gets no answer to a backspace of its own making.
  void backspace(EditOutput& out);
  // Stores c at the position (echoed as `shown`; 0 shows nothing) and
  // advances, up to the last column. A key on a full line replaces the
  // last character on both screens. Nothing happens when m is 0.
  void type(char c, char shown, EditOutput& out);
  // RETURN (or a time-out) puts the terminator in place.
  void end();

  // The line holds m characters and the cursor stands on the last one.
  bool full() const { return position_ == last_ && last_ >= 0 && at(position_) != '\0'; }
  int position() const { return position_; }
  // Puts the position after text already in the buffer (a carried word).
  void move_to_end();
  // Up to the first NUL.
  std::string_view text() const { return std::string_view(buf_.c_str()); }

 private:
  char& at(int i) { return buf_[static_cast<std::size_t>(i)]; }
  char at(int i) const { return buf_[static_cast<std::size_t>(i)]; }
  void echo(std::string_view bytes, EditOutput& out) const;

  FieldKind kind_;
  bool shown_;
  int size_;
  std::string buf_;
  int last_;
  int position_ = 0;
};
