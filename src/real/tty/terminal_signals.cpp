#include "real/tty/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

volatile sig_atomic_t g_requested = 0;
volatile sig_atomic_t g_restore_armed = 0;
int g_tty_fd = -1;
int g_out_fd = -1;
termios g_saved{};
char g_bytes[256];
std::size_t g_len = 0;

int g_continued[2] = {-1, -1};  // a pipe: read end, write end
int g_termination_wake[2] = {-1, -1};

void write_restore() {
  if (g_len > 0) {
    ssize_t ignored = ::write(g_out_fd, g_bytes, g_len);
    (void)ignored;
  }
  ::tcsetattr(g_tty_fd, TCSANOW, &g_saved);
}

void restore_terminal_now() {
  if (g_restore_armed == 0) return;
  g_restore_armed = 0;
  write_restore();
}

// For a stop: the terminal is taken again afterwards, so it stays armed.
void give_terminal_back() {
  if (g_restore_armed != 0) write_restore();
}

void note_continued() {
  char b = 1;
  ssize_t ignored = ::write(g_continued[1], &b, 1);  // a full pipe says it already
  (void)ignored;
}

void on_continue(int) {
  int saved_errno = errno;
  note_continued();
  errno = saved_errno;
}

void on_stop(int sig) {
  int saved_errno = errno;
  give_terminal_back();
  // Stop as the default action would: it needs the signal unblocked.
  struct sigaction stop {}, mine {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(sig, &stop, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);  // stopped here; in an orphaned process group the stop is dropped
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  ::sigaction(sig, &mine, nullptr);
  note_continued();
  errno = saved_errno;
}

void on_termination(int sig) {
  if (g_requested != 0) {
    // Asked twice: the host is not getting there by itself.
    restore_terminal_now();
    ::_exit(128 + sig);
  }
  g_requested = sig;
  int saved_errno = errno;
  char b = 1;
  ssize_t ignored = ::write(g_termination_wake[1], &b, 1);  // a full pipe wakes all the same
  (void)ignored;
  errno = saved_errno;
}

void on_fatal(int sig) {
  restore_terminal_now();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void install(int sig, void (*handler)(int), int flags = 0) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;  // without SA_RESTART the pump's poll() returns at once
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

void install_termination_signals() {
  if (g_termination_wake[0] < 0 && ::pipe2(g_termination_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_termination_wake[0] = g_termination_wake[1] = -1;
  }
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) install(sig, on_termination);
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) install(sig, on_fatal);
  // A write past the file size limit (ulimit -f, LimitFSIZE=) then fails
  // with EFBIG, which the write's caller handles, instead of ending the host.
  // Programs the host runs get the default back (real/programs/pty_runner.cpp).
  install(SIGXFSZ, SIG_IGN);
}

void install_stop_signals() {
  if (g_continued[0] < 0 && ::pipe2(g_continued, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // poll() returns on these all the same; other calls need not see them.
  install(SIGTSTP, on_stop, SA_RESTART);
  install(SIGCONT, on_continue, SA_RESTART);
}

int terminal_continued_fd() { return g_continued[0]; }

int termination_requested() { return g_requested; }

void clear_termination_request() { g_requested = 0; }

void set_emergency_terminal_restore(int tty_fd, const termios& saved, int out_fd,
                                    const char* bytes, std::size_t n) {
  g_restore_armed = 0;
  g_tty_fd = tty_fd;
  g_out_fd = out_fd;
  g_saved = saved;
  g_len = std::min(n, sizeof g_bytes - 1);
  std::memcpy(g_bytes, bytes, g_len);
  g_restore_armed = 1;
}

void clear_emergency_terminal_restore() { g_restore_armed = 0; }

void emergency_terminal_restore() { restore_terminal_now(); }

void TerminationWake::add_poll_fds(std::vector<pollfd>* fds) {
  if (g_termination_wake[0] >= 0) fds->push_back(pollfd{g_termination_wake[0], POLLIN, 0});
}

void TerminationWake::service(const std::vector<pollfd>& fds, std::int64_t /*now_ms*/) {
  // The request itself stays in its flag for the wait loops to see.
  if (g_termination_wake[0] < 0) return;
  const bool ready = std::any_of(fds.begin(), fds.end(), [](const pollfd& p) {
    return p.fd == g_termination_wake[0] && (p.revents & POLLIN) != 0;
  });
  char buf[16];
  while (ready && ::read(g_termination_wake[0], buf, sizeof buf) > 0) {
  }
}
