/*
 * Readies a forked child for exec and reports a failure to the parent as an errno over a pipe.
 */
#include "real/programs/child_exec.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

void child_prepare_exec(int status_fd) {
  // With status_fd 7 this closes 3 to 6 and the next call 8 upwards.
  if (status_fd > 3) ::close_range(3, static_cast<unsigned>(status_fd) - 1, 0);
  ::close_range(static_cast<unsigned>(status_fd) + 1, ~0U, 0);
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void child_fail(int status_fd) {
  int e = errno;
  ssize_t ignored = ::write(status_fd, &e, sizeof e);
  (void)ignored;
  _exit(127);
}

// The parent must close its own copy of the write end first, or a successful exec brings no end of
// file and read() blocks.
int child_exec_error(int status_read_fd) {
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(status_read_fd, &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(status_read_fd);
  return n == static_cast<ssize_t>(sizeof child_errno) ? child_errno : 0;
}
