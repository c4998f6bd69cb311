#include "real/tty/curses_terminal.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ncurses after the standard headers: its macros collide with them.
#include <curses.h>

#include "pc/cp437.h"
#include "real/tty/terminal_signals.h"

namespace {

// DOS colour order (black, blue, green, cyan, red, magenta, brown, grey) in
// curses numbers.
constexpr short kCursesColor[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// xterm sends ESC before a key typed with Alt only in this mode.
constexpr char kMetaSendsEscapeOn[] = "\033[?1036h";
constexpr char kMetaSendsEscapeOff[] = "\033[?1036l";

// Pair 0 is light grey on black, the host's usual attribute, so the default
// pair draws it.
short pair_number(int fg, int bg, int mode) {
  if (mode == 16) return static_cast<short>(bg * 16 + (fg ^ 7));
  return static_cast<short>(bg * 8 + ((fg & 7) ^ 7));
}

void append_cap(std::string* out, const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s != nullptr && s != reinterpret_cast<char*>(-1)) out->append(s);
}

std::optional<TermInput> key_input(int code) {
  if (code >= KEY_F(1) && code <= KEY_F(63)) return TermInput::function(code - KEY_F0);
  switch (code) {
    case KEY_UP: return TermInput::named(TermKey::kUp);
    case KEY_DOWN: return TermInput::named(TermKey::kDown);
    case KEY_LEFT: return TermInput::named(TermKey::kLeft);
    case KEY_RIGHT: return TermInput::named(TermKey::kRight);
    case KEY_HOME: return TermInput::named(TermKey::kHome);
    case KEY_END: return TermInput::named(TermKey::kEnd);
    case KEY_PPAGE: return TermInput::named(TermKey::kPageUp);
    case KEY_NPAGE: return TermInput::named(TermKey::kPageDown);
    case KEY_IC: return TermInput::named(TermKey::kInsert);
    case KEY_DC: return TermInput::named(TermKey::kDelete);
    case KEY_BACKSPACE: return TermInput::named(TermKey::kBackspace);
    case KEY_ENTER: return TermInput::named(TermKey::kEnter);
    case KEY_BTAB: return TermInput::named(TermKey::kBackTab);
    case KEY_RESIZE: return TermInput::named(TermKey::kResize);
    default: return TermInput::named(TermKey::kOther);
  }
}

}  // namespace

std::unique_ptr<CursesTerminal> CursesTerminal::open(std::string* err) {
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) {
    *err = "standard input or output is not a terminal";
    return nullptr;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    *err = "TERM is not set";
    return nullptr;
  }
  std::unique_ptr<CursesTerminal> t(new CursesTerminal);
  if (::tcgetattr(STDIN_FILENO, &t->saved_) != 0) {
    *err = "cannot read the terminal's modes";
    return nullptr;
  }
  // Only the character set follows the environment; numbers and messages
  // stay in the C locale.
  std::setlocale(LC_CTYPE, "");
  t->utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  t->screen_ = newterm(nullptr, stdout, stdin);
  if (t->screen_ == nullptr) {
    *err = std::string("cannot use terminal type ") + term;
    return nullptr;
  }
  set_term(t->screen_);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  set_escdelay(25);  // the default second stalls a lone ESC

  if (has_colors() && start_color() == OK) {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    if (COLORS >= 16 && COLOR_PAIRS >= 128) {
      t->color_mode_ = 16;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      t->color_mode_ = 8;
    }
    int fg_count = t->color_mode_ == 16 ? 16 : 8;
    for (int bg = 0; t->color_mode_ != 0 && bg < 8; ++bg) {
      for (int fg = 0; fg < fg_count; ++fg) {
        short pair = pair_number(fg, bg, t->color_mode_);
        if (pair == 0) continue;
        short fc = static_cast<short>(kCursesColor[fg & 7] + ((fg & 8) != 0 ? 8 : 0));
        init_pair(pair, fc, kCursesColor[bg]);
      }
    }
  }

  t->xterm_ = std::strncmp(term, "xterm", 5) == 0;
  std::string restore;
  if (t->xterm_) {
    putp(kMetaSendsEscapeOn);
    restore.append(kMetaSendsEscapeOff);
  }
  append_cap(&restore, "sgr0");
  append_cap(&restore, "cnorm");
  append_cap(&restore, "rmkx");
  append_cap(&restore, "rmcup");
  set_emergency_terminal_restore(STDIN_FILENO, t->saved_, STDOUT_FILENO, restore.data(),
                                 restore.size());
  return t;
}

CursesTerminal::~CursesTerminal() { close(); }

void CursesTerminal::close() {
  if (screen_ == nullptr) return;
  set_term(screen_);
  curs_set(1);
  if (xterm_) putp(kMetaSendsEscapeOff);
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  std::fflush(stdout);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  clear_emergency_terminal_restore();
}

void CursesTerminal::lend(const std::string& text) {
  if (screen_ == nullptr) return;
  set_term(screen_);
  curs_set(1);
  cursor_mode_ = -1;
  if (xterm_) putp(kMetaSendsEscapeOff);
  endwin();
  // endwin() leaves the host's screen, the terminal's alternate one where it
  // has one. The program gets that screen again, with the console's text on
  // it, so that what the terminal showed before the host is still there when
  // the host ends.
  std::string screen;
  append_cap(&screen, "smcup");
  append_cap(&screen, "clear");
  std::fputs(screen.c_str(), stdout);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

int CursesTerminal::rows() { return screen_ != nullptr ? getmaxy(stdscr) : 0; }

int CursesTerminal::columns() { return screen_ != nullptr ? getmaxx(stdscr) : 0; }

void CursesTerminal::wipe() {
  if (screen_ != nullptr) wclear(stdscr);
}

void CursesTerminal::draw(int row, int column, const VideoCell* cells, int count) {
  if (screen_ == nullptr) return;
  for (int i = 0; i < count; ++i) {
    const VideoCell& cell = cells[i];
    wchar_t text[2] = {static_cast<wchar_t>(utf8_ ? cp437_to_unicode(cell.ch)
                                                  : static_cast<char32_t>(cp437_to_ascii(cell.ch))),
                       0};
    CellLook look = look_of(cell.attr);
    attr_t attrs = look.blink ? A_BLINK : A_NORMAL;
    short pair = 0;
    if (color_mode_ != 0) {
      pair = pair_number(look.foreground, look.background, color_mode_);
      if (color_mode_ == 8 && look.foreground >= 8) attrs |= A_BOLD;
    } else {
      if (look.foreground >= 8) attrs |= A_BOLD;
      if (look.background != 0) attrs |= A_REVERSE;
    }
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, row, column + i, &cc);
  }
}

void CursesTerminal::set_cursor_mode(int mode) {
  if (mode == cursor_mode_) return;
  cursor_mode_ = mode;
  curs_set(mode);
}

void CursesTerminal::show_cursor(int row, int column) {
  if (screen_ == nullptr) return;
  wmove(stdscr, row, column);
  set_cursor_mode(1);
}

void CursesTerminal::hide_cursor() {
  if (screen_ != nullptr) set_cursor_mode(0);
}

void CursesTerminal::beep() {
  if (screen_ != nullptr) ::beep();
}

void CursesTerminal::flush() {
  if (screen_ == nullptr) return;
  if (meta_again_) {
    putp(kMetaSendsEscapeOn);
    meta_again_ = false;
  }
  wrefresh(stdscr);
}

void CursesTerminal::take_over() {
  if (screen_ == nullptr) return;
  set_term(screen_);
  // The library's own way back after others had the terminal, as after a
  // shell escape: leave, and the next refresh sets our modes again and
  // draws everything.
  endwin();
  meta_again_ = xterm_;
}

int CursesTerminal::fd() const { return screen_ != nullptr ? STDIN_FILENO : -1; }

std::optional<TermInput> CursesTerminal::next() {
  if (screen_ == nullptr) return std::nullopt;
  wint_t ch = 0;
  int r = wget_wch(stdscr, &ch);
  if (r == ERR) return std::nullopt;
  if (r == KEY_CODE_YES) return key_input(static_cast<int>(ch));
  return TermInput::character(static_cast<char32_t>(ch));
}
