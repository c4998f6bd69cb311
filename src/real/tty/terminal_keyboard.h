#pragma once
// The real keyboard: a pump source that reads the operator's terminal after
// every wake-up until the terminal has nothing more, decodes what came into
// PC key codes and queues them for the host's key reads.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>

#include "machine/keyboard.h"
#include "machine/pump.h"
#include "real/tty/key_decoder.h"

// Where the keys come from: the terminal library, or a fake in tests.
class TerminalInput {
 public:
  virtual ~TerminalInput() = default;
  virtual int fd() const = 0;
  // The next input, or none when nothing more is there right now.
  virtual std::optional<TermInput> next() = 0;
};

class TerminalKeyboard : public Keyboard, public PumpSource {
 public:
  // Room for a typed-ahead burst; when the host does not read keys for a
  // while, reading stops once the queue is full and the rest waits in the
  // terminal, so nothing typed is lost.
  static constexpr std::size_t kQueueCapacity = 256;

  explicit TerminalKeyboard(TerminalInput& input) : input_(input) {}

  bool key_waiting() override { return !queue_.empty(); }
  int read_key() override;

  void add_poll_fds(std::vector<pollfd>* fds) override;
  void service(const std::vector<pollfd>& fds, std::int64_t now_ms) override;
  // Now when reading stopped for want of room and the host has made some:
  // the terminal library may hold the rest where poll() cannot see it.
  std::int64_t next_wakeup_ms() override;

  // Told when the terminal wants its picture drawn anew (a new size, Ctrl-L).
  void set_repaint_handler(std::function<void()> handler) { on_repaint_ = std::move(handler); }

 private:
  bool room_for(std::size_t more) const;

  TerminalInput& input_;
  KeyDecoder decoder_;
  std::deque<int> queue_;
  std::function<void()> on_repaint_;
  bool gone_ = false;  // the terminal hung up
  bool held_back_ = false;  // the last read stopped with the queue full
};
