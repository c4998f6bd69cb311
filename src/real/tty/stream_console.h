#pragma once
// The console of a headless host.

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "machine/console.h"
#include "machine/pump.h"

class Clock;

// Headless: the console's text as plain lines on a stream (a service
// manager's journal): control characters other than line feed and tab
// (carriage returns, bells, backspaces) dropped. On a pump with a clock the
// text leaves at most kFlushMs after it was written, so that a status
// window updated for every block costs no write per block; without one, at
// once.
class StreamConsole : public Console, public PumpSource {
 public:
  static constexpr std::int64_t kFlushMs = 50;
  explicit StreamConsole(std::FILE* out) : out_(out) {}
  void put_text(std::string_view text) override;
  void set_clock(Clock* clock) { clock_ = clock; }

  void service(const std::vector<pollfd>& fds, std::int64_t now_ms) override;
  std::int64_t next_wakeup_ms() override;

 private:
  std::FILE* out_;
  Clock* clock_ = nullptr;
  std::int64_t unflushed_since_ = -1;  // monotonic ms of the oldest text not yet flushed
};
