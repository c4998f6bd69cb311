// Programs on pseudo terminals: fork, a new session with a pty as its
// controlling terminal and standard input, exec of the argument vector as
// given. A transfer program's standard output is a second pty of its own:
// programs that flush their terminal when they end (lrzsz does, TCIOFLUSH
// on standard input) would otherwise throw away their own last bytes before
// the host has read them. Both are raw (no echo, no line editing, no
// XON/XOFF, no signals from bytes), so every byte passes both ways as it
// is, as on a serial line. A shell has one pty in the modes a terminal line
// starts with, and what it leaves behind is swept up after it.

#include "platform/process.h"

#include "platform/child_exec.h"
#include "platform/clock.h"
#include "platform/terminal_holders.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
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
constexpr std::int64_t kSweepEveryMs = 50;  // how often a shell's leftovers are looked for
// What a shell left behind goes within this of its hang-up, or is killed.
constexpr std::int64_t kLeftoverGraceMs = 2000;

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
  // tty names that terminal's slave side then.
  Child(PtyProcessRunner& runner, pid_t pid, int master, int out_master, int err_r, std::string tty)
      : runner_(runner), pid_(pid), master_(master), err_(err_r), tty_(std::move(tty)) {
    outputs_[0].fd = out_master;
    outputs_[0].done = out_master < 0;
    outputs_[1].fd = master;  // what the program writes to its terminal itself
    shell_ = out_master < 0;
    // Its end wakes the pump through this; without one (an old kernel) every
    // turn asks waitpid.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd_ >= 0) set_cloexec(pidfd_);
    runner_.children_.push_back(this);
  }

  ~Child() override {
    if (!reaped_) {
      ::kill(-pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
    }
    if (shell_ && !swept_) {
      for (pid_t p : terminal_holders(pid_, tty_)) ::kill(p, SIGKILL);
    }
    close_fd(master_);
    close_fd(outputs_[0].fd);
    close_fd(err_);
    close_fd(pidfd_);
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
    sweep();
  }

  bool finished() override {
    return reaped_ && output_done() && out_from_ == out_to_ && (!shell_ || swept_);
  }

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
    pidfd_slot_ = kNoSlot;
    if (pidfd_ >= 0 && !reaped_) {
      pidfd_slot_ = fds->size();
      fds->push_back(pollfd{pidfd_, POLLIN, 0});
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
    if (!reaped_ && pidfd_ < 0) earliest(runner_.now_ms() + kReapPollMs);
    if (sweeping()) earliest(swept_at_ + kSweepEveryMs);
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
    if (pidfd_ < 0 || ready(fds, pidfd_slot_, pidfd_, POLLIN | POLLHUP | POLLERR)) reap();
    if (hung_up_ && !reaped_ && !killed_ && runner_.now_ms() - hung_up_at_ > kHangUpGraceMs) {
      killed_ = true;
      ::kill(-pid_, SIGKILL);
    }
    if (sweeping() && runner_.now_ms() - swept_at_ >= kSweepEveryMs) sweep();
  }

 private:
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
  // A refused write is tried again after 1 ms, then ever later up to this,
  // so a program that reads nothing for a while costs little.
  static constexpr std::int64_t kInputRetryMaxMs = 64;
  static constexpr std::int64_t kReapPollMs = 100;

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

  bool sweeping() const { return shell_ && (reaped_ || hung_up_) && !swept_; }

  // A shell that has ended or hung up: whatever it started and left running
  // on the caller's terminal is hung up, and killed once the grace is over.
  // What the host may not signal (a program that took another user's
  // identity) it cannot end, and does not wait for; nor for what a kill did
  // not end a while after it.
  void sweep() {
    const std::int64_t now = runner_.now_ms();
    swept_at_ = now;
    if (sweep_started_ < 0) sweep_started_ = now;
    const std::int64_t since = now - sweep_started_;
    const int sig = since > kLeftoverGraceMs ? SIGKILL : SIGHUP;
    bool any = false;
    for (pid_t p : terminal_holders(pid_, tty_)) {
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

  void reap() {
    if (reaped_) return;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r != pid_) return;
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
  int master_;
  int err_;
  int pidfd_ = -1;
  // What the program wrote, not yet read: out_[out_from_, out_to_).
  std::vector<std::uint8_t> out_ = std::vector<std::uint8_t>(kRoom);
  std::size_t out_from_ = 0;
  std::size_t out_to_ = 0;
  std::string in_;
  std::string messages_;
  Output outputs_[2];  // standard output, then the controlling terminal
  std::size_t master_slot_ = kNoSlot;
  std::size_t err_slot_ = kNoSlot;
  std::size_t pidfd_slot_ = kNoSlot;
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
  bool swept_ = false;  // a shell's leftovers are all gone
  std::int64_t swept_at_ = 0;
  std::int64_t sweep_started_ = -1;
};

bool running_as_superuser() { return ::geteuid() == 0; }

PtyProcessRunner::PtyProcessRunner(Clock& clock) : clock_(clock) {}

PtyProcessRunner::~PtyProcessRunner() = default;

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

  pid_t pid = ::fork();
  if (pid == 0) {
    exec_child(slave, shell ? slave : out_slave, shell ? slave : err_pipe[1], status_pipe[1], cwd,
               argv.data(), envp.data());
  }
  int fork_errno = errno;
  ::close(slave);
  ::close(out_slave);
  ::close(err_pipe[1]);
  ::close(status_pipe[1]);
  if (pid < 0) {
    for (int fd : {master, out_master, err_pipe[0], status_pipe[0]}) ::close(fd);
    return fail(std::strerror(fork_errno));
  }

  if (const int child_errno = child_exec_error(status_pipe[0]); child_errno != 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    for (int fd : {master, out_master, err_pipe[0]}) ::close(fd);
    return fail(std::strerror(child_errno));
  }
  if (shell) close_fd(err_pipe[0]);  // what it says to standard error is on its terminal
  if (err_pipe[0] >= 0) set_nonblocking(err_pipe[0]);
  return std::make_unique<Child>(*this, pid, master, out_master, err_pipe[0], tty);
}

void PtyProcessRunner::add_poll_fds(std::vector<pollfd>* fds) {
  for (Child* c : children_) c->add_poll_fds(fds);
}

void PtyProcessRunner::service(const std::vector<pollfd>& fds, std::int64_t /*now_ms*/) {
  // A copy: pumping never destroys a child, but stay safe against it.
  std::vector<Child*> now = children_;
  for (Child* c : now) c->pump(fds);
}

std::int64_t PtyProcessRunner::next_wakeup_ms() {
  std::int64_t at = -1;
  for (const Child* c : children_) {
    std::int64_t t = c->next_wakeup_ms();
    if (t >= 0 && (at < 0 || t < at)) at = t;
  }
  return at;
}

std::size_t PtyProcessRunner::live() const { return children_.size(); }

std::uint64_t PtyProcessRunner::activity() const { return activity_; }

std::int64_t PtyProcessRunner::now_ms() const { return clock_.monotonic_ms(); }
