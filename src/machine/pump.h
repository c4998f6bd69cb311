#pragma once
// The one pump of the single-threaded host. Every wait loop calls idle()
// between its polls; idle() poll()s every descriptor its sources own until
// one is ready or the first time a source has due (a timer, the host's
// deadline, work in hand: then at once), and no longer than the pump's
// bound where it has one (production has none), then gives each source its
// turn (moving line bytes into the rings, decoding keys, repainting). A
// waiting host so wakes only when something is due, uses almost no CPU and
// reacts to a byte at once.

#include <poll.h>

#include <cstdint>
#include <functional>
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
  // Called as each turn begins, before the wait, the last source first: what
  // the host handed a source since the last turn (an ACK, a block) leaves
  // now, not after a poll() that would only find its descriptor writable.
  // A later source hands its bytes on to an earlier one (the port's ring to
  // the line), so the earlier one sends them with its own. True when that
  // changed what a wait loop of the host may be waiting for (room in a
  // ring): the turn then ends there, and the loop looks again before the
  // pump sleeps.
  virtual bool before_wait() { return false; }
};

class Pump {
 public:
  // The wait before each turn, given the descriptors to watch (revents to
  // fill) and the longest it may take: poll() in production; the simulation
  // moves its virtual clock instead of sleeping.
  using Wait = std::function<void(std::vector<pollfd>& fds, std::int64_t wait_ms)>;
  static void poll_wait(std::vector<pollfd>& fds, std::int64_t wait_ms);

  // max_wait_ms bounds a wait on which no source has a time; below 0 there
  // is no bound, and a source that must look at something nobody signals
  // (a serial device's modem lines) asks for its own turns.
  explicit Pump(Clock& clock, int max_wait_ms = 10, Wait wait = poll_wait)
      : clock_(clock), max_wait_ms_(max_wait_ms), wait_(std::move(wait)) {}
  void add(PumpSource* source);
  void remove(PumpSource* source);
  void idle();
  // The earliest time later than `after` at which a source wants a turn;
  // -1 when none has a time.
  std::int64_t next_wakeup_after(std::int64_t after);

 private:
  Clock& clock_;
  int max_wait_ms_;
  Wait wait_;
  std::vector<PumpSource*> sources_;
  std::vector<pollfd> fds_;
  std::vector<PumpSource*> turn_;
  bool turning_ = false;
};
