// Programs on pseudo terminals: fork, a new session with a pty as its
// controlling terminal and standard input, exec of the argument vector as
// given. A transfer program's standard output is a second pty of its own:
// programs that flush their terminal when they end (lrzsz does, TCIOFLUSH
// on standard input) would otherwise throw away their own last bytes before
// the host has read them. Both are raw (no echo, no line editing, no
// XON/XOFF, no signals from bytes), so every byte passes both ways as it
// is, as on a serial line. A shell has one pty in the modes a terminal line
// starts with.
//
// Each program runs under a keeper of its own, the reaper of everything it
// starts, and what it leaves behind is swept up after it.

#include "real/programs/pty_runner.h"

#include "machine/clock.h"
#include "real/programs/child_exec.h"
#include "real/programs/program_leftovers.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

extern char** environ;

namespace {

constexpr std::size_t kRoom = 16 * 1024;          // each direction's buffer
constexpr std::size_t kMessageRoom = 64 * 1024;   // standard error kept unread
constexpr std::int64_t kHangUpGraceMs = 5000;
constexpr std::int64_t kLastWordsMs = 200;
constexpr std::int64_t kSweepEveryMs = 50;  // how often a program's leftovers are looked for
// What a program left behind goes within this of its hang-up, or is killed.
constexpr std::int64_t kLeftoverGraceMs = 2000;
// How often a keeper that outlived its program is looked at: something it
// has to reap was still there when the program was done with.
constexpr std::int64_t kKeeperSweepMs = 1000;

void set_nonblocking(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

void set_cloexec(int fd) {
  int fl = fcntl(fd, F_GETFD);
  if (fl >= 0) fcntl(fd, F_SETFD, fl | FD_CLOEXEC);
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

[[noreturn]] void exec_child(int slave, int out_slave, int err_w, int status_w, const char* cwd,
                             char* const* argv, char* const* envp) {
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  if (dup2(slave, 0) < 0 || dup2(out_slave, 1) < 0 || dup2(err_w, 2) < 0) child_fail(status_w);
  // Nothing of the host's descriptors (the line, the listening socket)
  // reaches the program.
  child_prepare_exec(status_w);
  if (chdir(cwd) != 0) child_fail(status_w);
  execve(argv[0], argv, envp);
  child_fail(status_w);
}

// Between the host and each program stands its keeper, a copy of the host
// that only starts the program and reaps. As the reaper of the program's
// descendants (PR_SET_CHILD_SUBREAPER) it holds on to whatever the program
// started, however far that went from its session and its terminal, so the
// host finds all of it among the keeper's descendants, and nothing ended is
// left unreaped. On the report pipe it writes the program's pid, later the
// program's wait status, and it ends once it has nothing left to reap, or
// with the host. It keeps no descriptor but the report pipe and takes no
// signal meant for the host (its session's hang-up, a Ctrl-C, a service
// manager's SIGTERM). The host forks it with every signal blocked.
[[noreturn]] void run_keeper(pid_t host, int report_w, int slave, int out_slave, int err_w, int status_w,
                             const char* cwd, char* const* argv, char* const* envp) {
  struct sigaction act;
  std::memset(&act, 0, sizeof act);
  act.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &act, nullptr);
  act.sa_handler = SIG_IGN;
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGUSR1, SIGUSR2}) {
    sigaction(sig, &act, nullptr);
  }
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != host) _exit(0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::prctl(PR_SET_NAME, "corvalen-keeper");  // what ps shows beside the host
  const pid_t program = ::fork();
  if (program == 0) exec_child(slave, out_slave, err_w, status_w, cwd, argv, envp);
  if (program < 0) child_fail(status_w);
  if (report_w > 0) ::close_range(0, static_cast<unsigned>(report_w) - 1, 0);
  ::close_range(static_cast<unsigned>(report_w) + 1, ~0U, 0);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::write(report_w, &program, sizeof program) != static_cast<ssize_t>(sizeof program)) _exit(0);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(-1, &status, 0);
    if (r == program) {
      ssize_t ignored = ::write(report_w, &status, sizeof status);
      (void)ignored;
    } else if (r < 0 && errno != EINTR) {
      _exit(0);
    }
  }
}

// A keeper whose report pipe has closed is ending, or has ended.
void reap_keeper(pid_t keeper) {
  while (::waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// What a terminal line starts with for someone typing at it: echo, erase
// and kill, CR read as a line end, LF written as CR LF, Ctrl-C and the like
// as signals, 8 data bits.
void make_cooked(termios* t) {
  t->c_iflag = BRKINT | ICRNL | IXON | IMAXBEL;
  t->c_oflag = OPOST | ONLCR;
  t->c_cflag = (t->c_cflag & ~(CSIZE | PARENB)) | CS8 | CREAD;
  t->c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
}

// A pty pair, 80x25, raw or cooked, the master non-blocking, both closed at
// exec.
bool open_pty(int* master, int* slave, bool cooked) {
  struct winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  if (::openpty(master, slave, nullptr, nullptr, &ws) != 0) return false;
  struct termios t{};
  if (tcgetattr(*slave, &t) == 0) {
    if (cooked) {
      make_cooked(&t);
    } else {
      cfmakeraw(&t);
    }
    tcsetattr(*slave, TCSANOW, &t);
  }
  set_cloexec(*master);
  set_cloexec(*slave);
  set_nonblocking(*master);
  return true;
}

}  // namespace

class PtyProcessRunner::Child final : public ChildProcess {
 public:
  // out_master is -1 for a shell, whose output is all on its terminal;
  // tty names that terminal's slave side then. report is the read end of
  // the keeper's report pipe, past the program's pid.
  Child(PtyProcessRunner& runner, pid_t pid, pid_t keeper, int report, int master, int out_master, int err_r,
        std::string tty)
      : runner_(runner), pid_(pid), keeper_(keeper), report_(report), master_(master), err_(err_r),
        tty_(std::move(tty)) {
    outputs_[0].fd = out_master;
    outputs_[0].done = out_master < 0;
    outputs_[1].fd = master;  // what the program writes to its terminal itself
    shell_ = out_master < 0;
    runner_.children_.push_back(this);
  }

  // Whatever is still there is killed: the program's process group at once,
  // then everything it left, however far it went. The keeper ends once it
  // has reaped all of that; what it still holds on to a moment later (a
  // process the host may not signal) the runner looks after.
  ~Child() override {
    read_report();  // an end already told: its pid may be another's by now
    if (!reaped_) ::kill(-pid_, SIGKILL);
    for (int round = 0; round < kKillRounds; ++round) {
      bool any = false;
      for (pid_t p : program_leftovers(keeper_, pid_, tty_)) any = ::kill(p, SIGKILL) == 0 || any;
      if (!any) break;
    }
    for (int waited = 0; report_ >= 0 && waited < kKeeperEndMs;) {
      pollfd p{report_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) waited += 10;
      read_report();
    }
    if (report_ >= 0) {
      runner_.keepers_.push_back({keeper_, report_, runner_.now_ms() + kKeeperSweepMs});
      report_ = -1;
    }
    close_fd(master_);
    close_fd(outputs_[0].fd);
    close_fd(err_);
    std::erase(runner_.children_, this);
  }

  // The accessors work on what the pump's turns moved: no system call but
  // the write of new input, which goes to the terminal at once.
  std::size_t read(std::uint8_t* buf, std::size_t max) override {
    std::size_t n = std::min(max, out_to_ - out_from_);
    if (n > 0) std::memcpy(buf, out_.data() + out_from_, n);
    out_from_ += n;
    if (out_from_ == out_to_) out_from_ = out_to_ = 0;
    return n;
  }

  std::size_t write(const std::uint8_t* buf, std::size_t n) override {
    if (reaped_ || master_ < 0) return 0;
    // What waits goes first: a full buffer that the terminal takes now has
    // room for these, and a write that took nothing while the buffer then
    // emptied would leave the relay waiting with nothing to wake it.
    push_input();
    std::size_t take = std::min(n, kRoom - std::min(kRoom, in_.size()));
    in_.append(reinterpret_cast<const char*>(buf), take);
    if (take > 0) push_input();
    return take;
  }

  std::string take_messages() override { return std::exchange(messages_, std::string()); }

  void hang_up() override {
    if (reaped_ || hung_up_) return;
    hung_up_ = true;
    hung_up_at_ = runner_.now_ms();
    ::kill(-pid_, SIGHUP);
    if (shell_) sweep();
  }

  bool finished() override { return reaped_ && output_done() && out_from_ == out_to_ && swept_; }

  int exit_status() override { return reaped_ ? status_ : -1; }

  void add_poll_fds(std::vector<pollfd>* fds) {
    const bool room = out_to_ - out_from_ < kRoom;
    Output& out = outputs_[0];
    out.slot = kNoSlot;
    if (out.fd >= 0 && !out.done && room) {
      out.slot = fds->size();
      fds->push_back(pollfd{out.fd, POLLIN, 0});
    }
    short events = 0;
    if (!outputs_[1].done && room) events |= POLLIN;
    if (!in_.empty()) events |= POLLOUT;
    master_slot_ = kNoSlot;
    if (master_ >= 0 && events != 0) {
      master_slot_ = fds->size();
      fds->push_back(pollfd{master_, events, 0});
    }
    outputs_[1].slot = (events & POLLIN) ? master_slot_ : kNoSlot;
    err_slot_ = kNoSlot;
    if (err_ >= 0) {
      err_slot_ = fds->size();
      fds->push_back(pollfd{err_, POLLIN, 0});
    }
    report_slot_ = kNoSlot;
    if (report_ >= 0) {
      report_slot_ = fds->size();
      fds->push_back(pollfd{report_, POLLIN, 0});
    }
  }

  // When the program next needs a turn though none of its descriptors is
  // ready: input a full terminal refused (a pty does not reliably say when
  // it has room again), the grace of a hung-up program, its last words.
  std::int64_t next_wakeup_ms() const {
    std::int64_t at = -1;
    auto earliest = [&at](std::int64_t t) {
      if (at < 0 || t < at) at = t;
    };
    if (!in_.empty() && master_ >= 0) earliest(input_refused_ ? refused_at_ + retry_ms_ : 0);
    if (hung_up_ && !reaped_ && !killed_) earliest(hung_up_at_ + kHangUpGraceMs + 1);
    if (reaped_ && !output_done()) earliest(last_output_ + kLastWordsMs + 1);
    if (sweeping()) earliest(sweep_started_ < 0 ? 0 : swept_at_ + kSweepEveryMs);
    return at;
  }

  // Moves what poll() found ready, and notices the program's end.
  void pump(const std::vector<pollfd>& fds) {
    for (Output& o : outputs_) {
      if (o.done || o.fd < 0) continue;
      if (ready(fds, o.slot, o.fd, POLLIN | POLLHUP | POLLERR)) {
        pull_output(o);
      } else if (reaped_ && runner_.now_ms() - last_output_ > kLastWordsMs) {
        o.done = true;  // a leftover background job holds the terminal
      }
    }
    if (!in_.empty()) push_input();
    if (ready(fds, err_slot_, err_, POLLIN | POLLHUP | POLLERR)) pull_messages();
    if (ready(fds, report_slot_, report_, POLLIN | POLLHUP | POLLERR)) read_report();
    if (hung_up_ && !reaped_ && !killed_ && runner_.now_ms() - hung_up_at_ > kHangUpGraceMs) {
      killed_ = true;
      ::kill(-pid_, SIGKILL);
    }
    if (sweeping() && (sweep_started_ < 0 || runner_.now_ms() - swept_at_ >= kSweepEveryMs)) sweep();
  }

 private:
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
  // A refused write is tried again after 1 ms, then ever later up to this,
  // so a program that reads nothing for a while costs little.
  static constexpr std::int64_t kInputRetryMaxMs = 64;
  // How often a destroyed program's leftovers are looked for and killed,
  // and how long the keeper then has to end.
  static constexpr int kKillRounds = 8;
  static constexpr int kKeeperEndMs = 500;

  // One terminal the program's output comes from.
  struct Output {
    int fd = -1;
    bool done = false;
    std::size_t slot = kNoSlot;  // in this turn's poll set
  };

  static bool ready(const std::vector<pollfd>& fds, std::size_t slot, int fd, short mask) {
    return fd >= 0 && slot < fds.size() && fds[slot].fd == fd && (fds[slot].revents & mask) != 0;
  }

  bool output_done() const { return outputs_[0].done && outputs_[1].done; }

  // A shell from its hang-up on, any program once it has ended.
  bool sweeping() const { return (reaped_ || (shell_ && hung_up_)) && !swept_; }

  // A program that has ended, or a shell that hung up: whatever it started
  // and left running (in its session, on the caller's terminal, or gone
  // anywhere else) is hung up, and killed once the grace is over. What the
  // host may not signal (a program that took another user's identity) it
  // cannot end, and does not wait for; nor for what a kill did not end a
  // while after it.
  void sweep() {
    const std::int64_t now = runner_.now_ms();
    swept_at_ = now;
    if (sweep_started_ < 0) sweep_started_ = now;
    const std::int64_t since = now - sweep_started_;
    const int sig = since > kLeftoverGraceMs ? SIGKILL : SIGHUP;
    bool any = false;
    for (pid_t p : program_leftovers(keeper_, pid_, tty_)) {
      if (::kill(p, sig) != 0) continue;
      any = true;
      // A stopped job takes its hang-up only once it goes on.
      if (sig == SIGHUP) ::kill(p, SIGCONT);
    }
    if (!any || since > kLeftoverGraceMs + kHangUpGraceMs) {
      swept_ = true;
      ++runner_.activity_;
    }
  }

  void pull_output() {
    for (Output& o : outputs_) pull_output(o);
  }

  void pull_output(Output& o) {
    while (o.fd >= 0 && !o.done && out_to_ - out_from_ < kRoom) {
      if (out_from_ > 0) {  // what the relay left goes to the front
        std::memmove(out_.data(), out_.data() + out_from_, out_to_ - out_from_);
        out_to_ -= out_from_;
        out_from_ = 0;
      }
      const std::size_t want = kRoom - out_to_;
      ssize_t n = ::read(o.fd, out_.data() + out_to_, want);
      if (n > 0) {
        out_to_ += static_cast<std::size_t>(n);
        runner_.activity_ += static_cast<std::uint64_t>(n);
        last_output_ = runner_.now_ms();
        // Less than asked for: the terminal held no more just now.
        if (static_cast<std::size_t>(n) < want) return;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // EIO: no one holds the terminal any more and all it said was read.
      // Its last bytes can reach the master a moment after the program
      // ended, so an empty read then is not the end yet; only a while of
      // nothing after it ended is (a leftover background job may hold the
      // terminal, and must not keep the host waiting).
      if (n == 0 || errno == EIO) {
        o.done = true;
      } else if (reaped_ && runner_.now_ms() - last_output_ > kLastWordsMs) {
        o.done = true;
      }
      return;
    }
  }

  void push_input() {
    while (master_ >= 0 && !in_.empty()) {
      ssize_t n = ::write(master_, in_.data(), in_.size());
      if (n > 0) {
        in_.erase(0, static_cast<std::size_t>(n));
        runner_.activity_ += static_cast<std::uint64_t>(n);
        input_refused_ = false;
        retry_ms_ = 1;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) in_.clear();  // the terminal is gone
      if (input_refused_) retry_ms_ = std::min(retry_ms_ * 2, kInputRetryMaxMs);
      refused_at_ = runner_.now_ms();
      input_refused_ = !in_.empty();
      return;
    }
  }

  void pull_messages() {
    while (err_ >= 0) {
      char buf[4096];
      ssize_t n = ::read(err_, buf, sizeof buf);
      if (n > 0) {
        messages_.append(buf, static_cast<std::size_t>(n));
        if (messages_.size() > kMessageRoom) messages_.erase(0, messages_.size() - kMessageRoom);
        if (static_cast<std::size_t>(n) < sizeof buf) return;
        continue;
      }
      if (n < 0 && (errno == EINTR)) continue;
      if (n == 0 || errno != EAGAIN) close_fd(err_);
      return;
    }
  }

  // What the keeper has said: the program's wait status when it ended, and
  // the end of the pipe when the keeper itself ends, having nothing left to
  // reap (or having been killed, when the program's end was never heard of).
  void read_report() {
    while (report_ >= 0) {
      int status = 0;
      const ssize_t n = ::read(report_, &status, sizeof status);
      if (n == static_cast<ssize_t>(sizeof status)) {
        ended(status);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      close_fd(report_);
      reap_keeper(keeper_);
      keeper_ = -1;
      ended(W_EXITCODE(255, 0));
    }
  }

  void ended(int status) {
    if (reaped_) return;
    reaped_ = true;
    last_output_ = runner_.now_ms();
    ++runner_.activity_;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
    // What it wrote just before it ended is still in the terminal.
    pull_output();
    pull_messages();
  }

  PtyProcessRunner& runner_;
  pid_t pid_;
  pid_t keeper_;  // -1 once reaped
  int report_;
  int master_;
  int err_;
  // What the program wrote, not yet read: out_[out_from_, out_to_).
  std::vector<std::uint8_t> out_ = std::vector<std::uint8_t>(kRoom);
  std::size_t out_from_ = 0;
  std::size_t out_to_ = 0;
  std::string in_;
  std::string messages_;
  Output outputs_[2];  // standard output, then the controlling terminal
  std::size_t master_slot_ = kNoSlot;
  std::size_t err_slot_ = kNoSlot;
  std::size_t report_slot_ = kNoSlot;
  bool reaped_ = false;
  int status_ = -1;
  bool hung_up_ = false;
  bool killed_ = false;
  bool input_refused_ = false;  // the terminal took none of the last push
  std::int64_t refused_at_ = 0;
  std::int64_t retry_ms_ = 1;
  std::int64_t hung_up_at_ = 0;
  std::int64_t last_output_ = 0;  // or the end, when later
  std::string tty_;
  bool shell_ = false;
  bool swept_ = false;  // what it left is all gone
  std::int64_t swept_at_ = 0;
  std::int64_t sweep_started_ = -1;
};

bool running_as_superuser() { return ::geteuid() == 0; }

PtyProcessRunner::PtyProcessRunner(Clock& clock) : clock_(clock) {}

PtyProcessRunner::~PtyProcessRunner() {
  // Its programs are gone; a keeper still holding on to something goes now,
  // after one more try at ending what it holds.
  for (Keeper& k : keepers_) {
    for (pid_t p : program_leftovers(k.pid, -1, "")) ::kill(p, SIGKILL);
    ::kill(k.pid, SIGKILL);
    ::close(k.report);
    reap_keeper(k.pid);
  }
}

std::unique_ptr<ChildProcess> PtyProcessRunner::start(const ProcessSpec& launch, std::string* err) {
  auto fail = [err](const std::string& what) -> std::unique_ptr<ChildProcess> {
    if (err) *err = what;
    return nullptr;
  };
  if (launch.argv.empty()) return fail("no program");

  const bool shell = launch.terminal == ProgramTerminal::kShell;
  int master = -1;
  int slave = -1;
  int out_master = -1;
  int out_slave = -1;
  if (!open_pty(&master, &slave, shell)) return fail(std::strerror(errno));
  if (!shell && !open_pty(&out_master, &out_slave, false)) {
    const int e = errno;
    ::close(master);
    ::close(slave);
    return fail(std::strerror(e));
  }
  std::string tty;
  if (shell) {
    char name[128];
    if (::ptsname_r(master, name, sizeof name) == 0) tty = name;
  }

  int err_pipe[2];
  int status_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int e = errno;
    for (int fd : {master, slave, out_master, out_slave}) ::close(fd);
    return fail(std::strerror(e));
  }
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) {
    const int e = errno;
    for (int fd : {master, slave, out_master, out_slave, err_pipe[0], err_pipe[1]}) ::close(fd);
    return fail(std::strerror(e));
  }

  // Everything the child needs, made before the fork.
  std::vector<char*> argv;
  for (const std::string& a : launch.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const char* cwd = launch.cwd.empty() ? "." : launch.cwd.c_str();
  // The host's environment with the additions, each replacing its name.
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& add : launch.env) replaced = replaced || add.compare(0, name.size(), name) == 0;
    if (!replaced) env_text.emplace_back(entry);
  }
  env_text.insert(env_text.end(), launch.env.begin(), launch.env.end());
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    const int e = errno;
    for (int fd : {master, slave, out_master, out_slave, err_pipe[0], err_pipe[1], status_pipe[0], status_pipe[1]}) {
      ::close(fd);
    }
    return fail(std::strerror(e));
  }

  // No signal of the host's may run its handler in the keeper before the
  // keeper has put its own in place.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  const pid_t host = ::getpid();
  const pid_t keeper = ::fork();
  if (keeper == 0) {
    run_keeper(host, report[1], slave, shell ? slave : out_slave, shell ? slave : err_pipe[1], status_pipe[1], cwd,
               argv.data(), envp.data());
  }
  const int fork_errno = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  for (int fd : {slave, out_slave, err_pipe[1], status_pipe[1], report[1]}) ::close(fd);
  if (keeper < 0) {
    for (int fd : {master, out_master, err_pipe[0], status_pipe[0], report[0]}) ::close(fd);
    return fail(std::strerror(fork_errno));
  }

  // The keeper tells the program's pid at once, unless it could not start it.
  pid_t pid = -1;
  ssize_t n;
  do {
    n = ::read(report[0], &pid, sizeof pid);
  } while (n < 0 && errno == EINTR);
  int child_errno = child_exec_error(status_pipe[0]);
  if (n != static_cast<ssize_t>(sizeof pid) && child_errno == 0) child_errno = EAGAIN;
  if (child_errno != 0) {
    // The program never ran: the keeper has reaped it, or had none.
    ::close(report[0]);
    reap_keeper(keeper);
    for (int fd : {master, out_master, err_pipe[0]}) ::close(fd);
    return fail(std::strerror(child_errno));
  }
  set_nonblocking(report[0]);
  if (shell) close_fd(err_pipe[0]);  // what it says to standard error is on its terminal
  if (err_pipe[0] >= 0) set_nonblocking(err_pipe[0]);
  return std::make_unique<Child>(*this, pid, keeper, report[0], master, out_master, err_pipe[0], tty);
}

void PtyProcessRunner::add_poll_fds(std::vector<pollfd>* fds) {
  for (Child* c : children_) c->add_poll_fds(fds);
  for (const Keeper& k : keepers_) fds->push_back(pollfd{k.report, POLLIN, 0});
}

void PtyProcessRunner::service(const std::vector<pollfd>& fds, std::int64_t /*now_ms*/) {
  // A copy: pumping never destroys a child, but stay safe against it.
  std::vector<Child*> now = children_;
  for (Child* c : now) c->pump(fds);
  if (!keepers_.empty()) look_after_keepers(fds);
}

// A keeper that outlived its program's destruction: what it still holds is
// killed every so often, and it is reaped once its report pipe closes.
void PtyProcessRunner::look_after_keepers(const std::vector<pollfd>& fds) {
  const std::int64_t now = now_ms();
  std::erase_if(keepers_, [&](Keeper& k) {
    const bool ready = std::any_of(fds.begin(), fds.end(), [&](const pollfd& p) {
      return p.fd == k.report && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    });
    if (ready) {
      int status = 0;
      ssize_t n;
      do {
        n = ::read(k.report, &status, sizeof status);
      } while (n > 0 || (n < 0 && errno == EINTR));
      if (n == 0 || errno != EAGAIN) {
        ::close(k.report);
        reap_keeper(k.pid);
        ++activity_;
        return true;
      }
    }
    if (now >= k.next_sweep) {
      for (pid_t p : program_leftovers(k.pid, -1, "")) ::kill(p, SIGKILL);
      k.next_sweep = now + kKeeperSweepMs;
    }
    return false;
  });
}

std::int64_t PtyProcessRunner::next_wakeup_ms() {
  std::int64_t at = -1;
  for (const Keeper& k : keepers_) {
    if (at < 0 || k.next_sweep < at) at = k.next_sweep;
  }
  for (const Child* c : children_) {
    std::int64_t t = c->next_wakeup_ms();
    if (t >= 0 && (at < 0 || t < at)) at = t;
  }
  return at;
}

std::size_t PtyProcessRunner::live() const { return children_.size(); }

std::uint64_t PtyProcessRunner::activity() const { return activity_; }

std::int64_t PtyProcessRunner::now_ms() const { return clock_.monotonic_ms(); }
