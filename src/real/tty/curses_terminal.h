#pragma once
// The operator's terminal through ncursesw: the surface the screen renderer
// draws on and the input the keyboard reads. Opened with newterm() after
// checking that standard input and output are terminals (a bad TERM gives an
// error instead of ending the program); closed on every way out, and the
// handlers of terminal_signals.h can restore it from a signal.

#include <termios.h>

#include <memory>
#include <optional>
#include <string>

#include "real/tty/screen_renderer.h"
#include "real/tty/terminal_keyboard.h"

struct screen;  // ncurses' SCREEN

class CursesTerminal : public TerminalSurface, public TerminalInput {
 public:
  // Null, with the reason in err, when there is no terminal to draw on.
  static std::unique_ptr<CursesTerminal> open(std::string* err);
  ~CursesTerminal() override;

  // Gives the terminal back as it was found. Afterwards nothing is drawn or
  // read.
  void close();
  // Lends the terminal to another program: the modes it had before the
  // host, the cursor shown, the host's screen (not the one the host was
  // started from) cleared and `text` written on it.
  // take_over() and a repaint of everything take it back.
  void lend(const std::string& text);
  // UTF-8 locale: CP437 is shown as Unicode; otherwise as ASCII.
  bool utf8() const { return utf8_; }

  // TerminalSurface
  int rows() override;
  int columns() override;
  void wipe() override;
  void draw(int row, int column, const VideoCell* cells, int count) override;
  void show_cursor(int row, int column) override;
  void hide_cursor() override;
  void beep() override;
  void flush() override;
  void take_over() override;

  // TerminalInput
  int fd() const override;
  std::optional<TermInput> next() override;

 private:
  CursesTerminal() = default;
  void set_cursor_mode(int mode);

  struct screen* screen_ = nullptr;
  termios saved_{};
  bool utf8_ = false;
  bool xterm_ = false;
  int color_mode_ = 0;  // 0 none, 8 or 16 colours
  int cursor_mode_ = -1;
  bool meta_again_ = false;  // xterm's Alt mode to be set again at the next flush
};
