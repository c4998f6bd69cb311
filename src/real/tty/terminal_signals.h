#pragma once
// Termination signals and the operator's terminal. SIGTERM, SIGINT and SIGHUP
// only set a flag: the host notices it in its wait loops and ends through its
// own shut-down, which restores the terminal. A second such signal, or a fatal
// one (SIGABRT, SIGSEGV, ...), restores the terminal from inside the handler
// with async-signal-safe calls only (tcsetattr and write of bytes prepared in
// advance) and ends the process. SIGXFSZ is ignored, so that a file size
// limit fails the write that passes it rather than ending the host.
//
// Stopping (SIGTSTP) gives the terminal back the same way before the host
// stops. When it goes on (SIGCONT, or at once when a SIGTSTP cannot stop it
// because nobody could continue it), a descriptor turns readable: the
// terminal's modes and picture are then to be set up again.

#include <termios.h>

#include <cstddef>

#include "machine/pump.h"

// Installs the handlers. Call before the terminal library starts, so it keeps
// them instead of installing its own.
void install_termination_signals();
// The signal that asked the host to end, 0 for none.
int termination_requested();
void clear_termination_request();

// A pump source on a pipe the termination handler writes to: a wait that
// began just before the signal came ends at once, however far off its time.
class TerminationWake : public PumpSource {
 public:
  void add_poll_fds(std::vector<pollfd>* fds) override;
  void service(const std::vector<pollfd>& fds, std::int64_t now_ms) override;
};

// What the handlers restore: the terminal's saved modes (set on tty_fd) and
// the bytes written to out_fd that undo the drawing modes (cursor, attributes,
// alternate screen). At most 255 bytes are kept.
void set_emergency_terminal_restore(int tty_fd, const termios& saved, int out_fd,
                                    const char* bytes, std::size_t n);
// Installs the stop and continue handlers, also before the terminal library
// starts (it would install a handler of its own that is not safe in a signal).
void install_stop_signals();
// Readable once the host went on after a stop (the reader empties it); -1
// before the handlers are installed.
int terminal_continued_fd();

// Restores now, if still armed (at exit(), or after a fatal error). Safe in
// a signal handler.
void emergency_terminal_restore();
void clear_emergency_terminal_restore();
