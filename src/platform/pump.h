#pragma once
// The one pump of the single-threaded host. Every wait loop calls idle()
// between its polls; idle() poll()s every descriptor its sources own until
// the first time a source has due (a timer, the host's deadline, work in
// hand: then at once), at most a short time-out, then gives each source its
// turn (moving line bytes into the rings, decoding keys, repainting). A
// waiting host so wakes only when something is due, uses almost no CPU and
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
  // A source with work in hand (bytes queued for a descriptor it does not
  // wait on, a grid to repaint) answers now or earlier, so that poll() does
  // not sit on it.
  virtual std::int64_t next_wakeup_ms() { return -1; }
  // Called once every source had its service this turn: what the others
  // handed this source during the turn leaves here, together, in one write.
  virtual void after_turn() {}
};

class Pump {
 public:
  // max_wait_ms bounds a wait on which no source has a time: the longest a
  // change nobody is told of (a modem line of a serial device) goes unseen.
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
