#pragma once
// The XModem engine as the caller's terminal program at the far end of the
// simulated line. It runs on a thread of its own, but only while the host
// waits in the simulation's idle(): a wait of the engine for a byte hands
// the turn back, and the harness gives it again when a byte is there or the
// engine's time-out is due. Runs are deterministic and cost no real time.
//
// Declare it before the host it serves, so that it outlives the host's
// last idle(); attach it once the host is made:
//
//   SimXmodemPeer peer;  SimSession host(...);  peer.attach(host.sim);
//   host.caller().expect("Enter a number : ").type("1\r").then([&] { peer.start_receive(); });

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "machine/pump.h"
#include "xfer/xmodem.h"

class SimMachine;

class SimXmodemPeer : public PumpSource {
 public:
  SimXmodemPeer() = default;
  ~SimXmodemPeer() override;
  // Takes its turns from sim's idle() from now on.
  void attach(SimMachine& sim);
  SimXmodemPeer(const SimXmodemPeer&) = delete;
  SimXmodemPeer& operator=(const SimXmodemPeer&) = delete;

  // The engine starts on the next turn; what the host sends from now on is
  // what it reads. A peer whose transfer ended may start another.
  void start_receive();
  void start_send(std::vector<std::uint8_t> file, std::int16_t block_size);

  bool done() const;
  xfer::TransferResult result() const { return result_; }
  const std::vector<std::uint8_t>& received() const { return received_; }
  // The messages the engine reported, in order.
  const std::vector<std::string>& reports() const { return reports_; }

  void service(const std::vector<pollfd>& fds, std::int64_t now_ms) override;
  std::int64_t next_wakeup_ms() override;
  std::uint64_t activity() const { return activity_; }

 private:
  void launch(std::function<xfer::TransferResult()> engine);
  int put(std::uint8_t byte);
  int get(std::int32_t timeout_ms, std::int16_t* error);
  void hand_back(std::unique_lock<std::mutex>& lk);  // on the engine's thread
  bool due(std::int64_t now) const;

  SimMachine* sim_ = nullptr;
  std::thread thread_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool engine_turn_ = false;
  bool running_ = false;
  bool finished_ = false;
  bool stopping_ = false;
  std::size_t mark_ = 0;        // next byte of what the caller received
  std::int64_t wake_at_ = -1;   // the engine's time-out, while it waits
  std::uint64_t activity_ = 0;
  xfer::TransferResult result_ = xfer::TransferResult::kNullReceive;
  std::vector<std::uint8_t> received_;
  std::vector<std::string> reports_;
};
