#pragma once
// The one pump of the single-threaded host. Every wait loop calls idle()
// between its polls; idle() poll()s every descriptor its sources own with a
// short time-out, then gives each source its turn (moving line bytes into the
// rings, decoding keys, repainting). A waiting host so uses almost no CPU yet
// reacts to a byte at once.

#include <poll.h>

#include <cstdint>
#include <vector>

class Clock;

class PumpSource {
 public:
  virtual ~PumpSource() = default;
  virtual void add_poll_fds(std::vector<pollfd>* /*fds*/) {}
  // Called on every turn, in the order the sources were added, with what
  // poll() found and the monotonic time read once for the turn.
  virtual void service(const std::vector<pollfd>& fds, std::int64_t now_ms) = 0;
  // When the source next needs a turn although no descriptor is ready; -1 none.
  virtual std::int64_t next_wakeup_ms() { return -1; }
};

class Pump {
 public:
  explicit Pump(Clock& clock, int max_wait_ms = 10) : clock_(clock), max_wait_ms_(max_wait_ms) {}
  void add(PumpSource* source);
  void remove(PumpSource* source);
  void idle();

 private:
  Clock& clock_;
  int max_wait_ms_;
  std::vector<PumpSource*> sources_;
  std::vector<pollfd> fds_;
};
