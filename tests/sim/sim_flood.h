#pragma once
// A far end that keeps sending the same bytes, every period, while the line
// is up: a stream of line ends, a flood of garbage, a prompt over and over.
//
// Declare it before the host it floods, so that it outlives the host's last
// idle(); attach it once the host is made, start it from a script step:
//
//   SimFlood flood;  SimSession host(...);  flood.attach(host.sim);
//   host.caller().type("G\r").then([&] { flood.start("\r", 50); });

#include <cstdint>
#include <string>

#include "machine/pump.h"

class SimMachine;

class SimFlood : public PumpSource {
 public:
  SimFlood() = default;
  SimFlood(const SimFlood&) = delete;
  SimFlood& operator=(const SimFlood&) = delete;

  // Takes its turns from sim's idle() from now on.
  void attach(SimMachine& sim);
  // The chunk now and then every period_ms, whenever the modem is online.
  void start(std::string chunk, std::int64_t period_ms);
  void stop() { next_ = -1; }

  // How many times the chunk went out.
  std::uint64_t sent() const { return sent_; }

  void service(const std::vector<pollfd>& fds, std::int64_t now_ms) override;
  std::int64_t next_wakeup_ms() override { return next_; }

 private:
  SimMachine* sim_ = nullptr;
  std::string chunk_;
  std::int64_t period_ = 0;
  std::int64_t next_ = -1;
  std::uint64_t ticks_ = 0;  // turns it acted on: its activity
  std::uint64_t sent_ = 0;
};
