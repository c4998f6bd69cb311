#include "platform/terminal_signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

volatile sig_atomic_t g_requested = 0;
volatile sig_atomic_t g_restore_armed = 0;
int g_tty_fd = -1;
int g_out_fd = -1;
termios g_saved{};
char g_bytes[256];
std::size_t g_len = 0;

void restore_terminal_now() {
  if (g_restore_armed == 0) return;
  g_restore_armed = 0;
  if (g_len > 0) {
    ssize_t ignored = ::write(g_out_fd, g_bytes, g_len);
    (void)ignored;
  }
  ::tcsetattr(g_tty_fd, TCSANOW, &g_saved);
}

void on_termination(int sig) {
  if (g_requested != 0) {
    // Asked twice: the host is not getting there by itself.
    restore_terminal_now();
    ::_exit(128 + sig);
  }
  g_requested = sig;
}

void on_fatal(int sig) {
  restore_terminal_now();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: the pump's poll() returns at once
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

void install_termination_signals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) install(sig, on_termination);
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) install(sig, on_fatal);
  // A write past the file size limit (ulimit -f, LimitFSIZE=) then fails
  // with EFBIG, which the write's caller handles, instead of ending the host.
  // Programs the host runs get the default back (platform/process.cpp).
  install(SIGXFSZ, SIG_IGN);
}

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
