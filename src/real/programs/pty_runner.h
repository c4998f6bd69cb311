#pragma once
// The program runner of the real machine.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/process.h"
#include "machine/pump.h"

class Clock;

// The real thing: fork and exec on a pty. As a pump source it polls every
// running program's descriptors, so a wait loop wakes when one speaks.
class PtyProcessRunner : public ProcessRunner, public PumpSource {
 public:
  // The clock times a hung-up program's grace and a finished one's last
  // words: the machine's, so the simulation moves it too.
  explicit PtyProcessRunner(Clock& clock);
  ~PtyProcessRunner() override;
  std::unique_ptr<ChildProcess> start(const ProcessSpec& launch, std::string* err) override;

  void add_poll_fds(std::vector<pollfd>* fds) override;
  void service(const std::vector<pollfd>& fds, std::int64_t now_ms) override;
  std::int64_t next_wakeup_ms() override;

  // Programs started and not yet destroyed.
  std::size_t live() const;
  // Bytes moved and programs ended so far: changes whenever a program did
  // something the host could see.
  std::uint64_t activity() const;

  class Child;

 private:
  friend class Child;
  // The reaper of one program's descendants, left running when the program
  // was destroyed because something it had to reap was still there.
  struct Keeper {
    pid_t pid;
    int report;  // its report pipe, which closes when it ends
    std::int64_t next_sweep;
  };
  std::int64_t now_ms() const;
  void look_after_keepers(const std::vector<pollfd>& fds);
  Clock& clock_;
  std::vector<Child*> children_;
  std::vector<Keeper> keepers_;
  std::uint64_t activity_ = 0;
};

// Whether the host runs as the superuser, and so would every program it
// starts.
bool running_as_superuser();
