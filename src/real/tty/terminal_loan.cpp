#include "real/tty/terminal_loan.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/pump.h"
#include "pc/screen_text.h"
#include "real/programs/child_exec.h"
#include "real/tty/curses_terminal.h"
#include "real/tty/terminal_sources.h"

extern char** environ;

namespace {

// The terminal's foreground process group, changed from a process that may
// be in the background (which SIGTTOU would stop otherwise).
void give_foreground(pid_t group) {
  sigset_t ttou;
  sigset_t old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  ::tcsetpgrp(STDIN_FILENO, group);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool hung_up(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_in_foreground(bool job_control, int status_fd, char* const* argv) {
  if (job_control) {
    ::setpgid(0, 0);
    give_foreground(::getpid());
  }
  // Nothing of the host's descriptors but the terminal reaches the program.
  child_prepare_exec(status_fd);
  ::execve(argv[0], argv, environ);
  child_fail(status_fd);
}

}  // namespace

TerminalLoan::~TerminalLoan() {
  // Only a host ending in the middle of a loan gets here with a program.
  if (pid_ > 0) {
    ::kill(foreground_ ? -pid_ : pid_, SIGHUP);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pump_.remove(this);
  if (pidfd_ >= 0) ::close(pidfd_);
}

bool TerminalLoan::start(const std::vector<std::string>& argv, std::string* err) {
  if (pid_ > 0 || argv.empty()) {
    if (err) *err = pid_ > 0 ? "the terminal is lent already" : "no program";
    return false;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) {
    if (err) *err = std::strerror(errno);
    return false;
  }

  sources_.remove_from(pump_);
  terminal_.lend(screen_text(video_, terminal_.utf8()));
  // Job control only when the host itself has the terminal's foreground
  // (not when it was started in the background, say).
  const bool job_control = ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();

  pid_t pid = ::fork();
  if (pid == 0) exec_in_foreground(job_control, status_pipe[1], args.data());
  const int fork_errno = errno;
  ::close(status_pipe[1]);
  if (pid < 0) {
    ::close(status_pipe[0]);
    take_back();
    if (err) *err = std::strerror(fork_errno);
    return false;
  }
  if (job_control) {
    // Both sides set it, so neither waits for the other.
    ::setpgid(pid, pid);
    give_foreground(pid);
  }
  foreground_ = job_control;

  pid_ = pid;
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd_ >= 0) ::fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
  last_turn_ms_ = -1;
  pump_.add(this);
  if (const int child_errno = child_exec_error(status_pipe[0]); child_errno != 0) {
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    take_back();
    if (err) *err = std::strerror(child_errno);
    return false;
  }
  return true;
}

bool TerminalLoan::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG | WUNTRACED);
  if (r == 0 || (r < 0 && errno == EINTR)) return true;
  if (r == pid_ && WIFSTOPPED(status)) {
    // Stopped (a shell's "suspend"): nobody else could go on with it, and
    // the host waits for its end, so it goes on at once.
    if (foreground_) give_foreground(pid_);
    ::kill(foreground_ ? -pid_ : pid_, SIGCONT);
    return true;
  }
  pid_ = -1;
  take_back();
  return false;
}

void TerminalLoan::add_poll_fds(std::vector<pollfd>* fds) {
  if (pidfd_ >= 0) fds->push_back(pollfd{pidfd_, POLLIN, 0});
}

// The turn itself is all it takes: running() looks at the program.
void TerminalLoan::service(const std::vector<pollfd>& /*fds*/, std::int64_t now_ms) { last_turn_ms_ = now_ms; }

std::int64_t TerminalLoan::next_wakeup_ms() {
  constexpr std::int64_t kStopLookMs = 250;
  return last_turn_ms_ < 0 ? 0 : last_turn_ms_ + kStopLookMs;
}

void TerminalLoan::take_back() {
  pump_.remove(this);
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  if (foreground_) give_foreground(::getpgrp());
  foreground_ = false;
  // A terminal that hung up meanwhile sent its SIGHUP to the program's
  // group, not to the host: the host takes it now, and ends as it would
  // have.
  if (hung_up(STDIN_FILENO)) ::raise(SIGHUP);
  terminal_.take_over();
  sources_.add_to(pump_);
  sources_.renderer().repaint_all();
  sources_.renderer().repaint();
}
