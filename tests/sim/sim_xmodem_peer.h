#pragma once
// The XModem engine as the caller's terminal program at the far end of the
// simulated line. It is a source of the simulation's pump: on its turns it
// hands the engine what the host sent since the last turn, and the time once
// the engine's deadline is due. Runs are deterministic and cost no real time.
//
// Declare it before the host it serves, so that it outlives the host's
// last idle(); attach it once the host is made:
//
//   SimXmodemPeer peer;  SimSession host(...);  peer.attach(host.sim);
//   host.caller().expect("Enter a number : ").type("1\r").then([&] { peer.start_receive(); });

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/pump.h"
#include "xfer/xmodem.h"

class SimMachine;

class SimXmodemPeer : public PumpSource {
 public:
  SimXmodemPeer() = default;
  // Takes its turns from sim's idle() from now on.
  void attach(SimMachine& sim);
  SimXmodemPeer(const SimXmodemPeer&) = delete;
  SimXmodemPeer& operator=(const SimXmodemPeer&) = delete;

  // The engine starts on the next turn; what the host sends from now on is
  // what it reads. A peer whose transfer ended may start another.
  void start_receive();
  void start_send(std::vector<std::uint8_t> file, std::int16_t block_size);

  bool done() const { return started_ && !pending_start_ && transfer_.done; }
  // kNullReceive until a transfer has ended.
  xfer::TransferResult result() const { return done() ? transfer_.result : xfer::TransferResult::kNullReceive; }
  const std::vector<std::uint8_t>& received() const { return received_; }
  // The messages the engine reported, in order.
  const std::vector<std::string>& reports() const { return reports_; }

  void service(const std::vector<pollfd>& fds, std::int64_t now_ms) override;
  std::int64_t next_wakeup_ms() override;
  std::uint64_t activity() const { return activity_; }

 private:
  void begin();
  void carry_out();

  SimMachine* sim_ = nullptr;
  xfer::XmodemTransfer transfer_;
  xfer::XmodemOutput out_;
  bool pending_start_ = false;
  bool started_ = false;
  bool sending_ = false;
  std::int16_t block_size_ = 128;
  std::unique_ptr<xfer::TransferInput> file_in_;
  std::unique_ptr<xfer::TransferOutput> file_out_;
  std::size_t mark_ = 0;  // next byte of what the caller received
  std::uint64_t activity_ = 0;
  std::vector<std::uint8_t> received_;
  std::vector<std::string> reports_;
};
