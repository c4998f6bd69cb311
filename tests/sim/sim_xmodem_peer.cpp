/*
 * Runs the XModem engine at the caller's end, one pump turn at a time. start_receive and
 * start_send only set up a memory stream and mark a start as pending; the next service call starts
 * the engine. From then on service feeds it the bytes the modem has delivered past mark_, or the
 * time once its deadline is due, and carry_out passes its answers back to the modem. attach must
 * come first, since begin and service go through sim_.
 */
#include "sim/sim_xmodem_peer.h"

#include <algorithm>
#include <string>
#include <utility>

#include "sim/sim_machine.h"

namespace {

class VectorInput : public xfer::TransferInput {
 public:
  explicit VectorInput(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(std::uint8_t* buf, std::size_t n) override {
    std::size_t k = std::min(n, bytes_.size() - pos_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), k, buf);
    pos_ += k;
    return k;
  }
  bool read_error() const override { return false; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

class VectorOutput : public xfer::TransferOutput {
 public:
  // Keeps a reference to the peer's own vector, so received() shows each block as soon as the
  // engine has written it.
  explicit VectorOutput(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::size_t write(const std::uint8_t* buf, std::size_t n) override {
    bytes_.insert(bytes_.end(), buf, buf + n);
    return n;
  }

 private:
  std::vector<std::uint8_t>& bytes_;
};

}  // namespace

void SimXmodemPeer::attach(SimMachine& sim) {
  sim_ = &sim;
  sim.add_source(this, [this] { return activity(); });
}

void SimXmodemPeer::start_receive() {
  received_.clear();
  file_out_ = std::make_unique<VectorOutput>(received_);
  sending_ = false;
  begin();
}

void SimXmodemPeer::start_send(std::vector<std::uint8_t> file, std::int16_t block_size) {
  file_in_ = std::make_unique<VectorInput>(std::move(file));
  block_size_ = block_size;
  sending_ = true;
  begin();
}

void SimXmodemPeer::begin() {
  // What the host sent before is not the transfer's.
  mark_ = sim_->modem.caller_received().size();
  reports_.clear();
  pending_start_ = true;
  ++activity_;
}

void SimXmodemPeer::carry_out() {
  for (const xfer::TransferReport& r : out_.reports)
    if (r.message != nullptr && *r.message != '\0') reports_.push_back(r.message);
  if (!out_.to_line.empty()) {
    sim_->modem.caller_sends(std::string(out_.to_line.begin(), out_.to_line.end()));
  }
  // Emptied after each engine call, or the next call would send the same bytes and report the same
  // messages again.
  out_.clear();
}

void SimXmodemPeer::service(const std::vector<pollfd>& /*fds*/, std::int64_t now_ms) {
  const std::string& seen = sim_->modem.caller_received();
  if (pending_start_) {
    pending_start_ = false;
    if (sending_) {
      xfer::xmodem_send(transfer_, block_size_, *file_in_, now_ms, out_);
    } else {
      xfer::xmodem_receive(transfer_, *file_out_, now_ms, out_);
    }
    started_ = true;
    ++activity_;
    carry_out();
  }
  if (!started_) return;
  // Whatever came is read before the time is looked at, as a terminal
  // program reading its line would.
  while (!transfer_.done) {
    if (transfer_.phase == xfer::XmodemPhase::kDrain) {
      xfer::xmodem_sent(transfer_, now_ms, out_);  // the modem takes all at once
    } else if (mark_ < seen.size()) {
      const std::size_t n = std::min(seen.size() - mark_, xfer::xmodem_wanted(transfer_));
      const std::size_t taken = xfer::xmodem_bytes(
          transfer_, reinterpret_cast<const std::uint8_t*>(seen.data()) + mark_, n, now_ms, out_);
      // The engine took nothing, so another pass would offer it the same bytes without end.
      if (taken == 0) break;
      mark_ += taken;
    } else if (now_ms >= transfer_.deadline) {
      xfer::xmodem_tick(transfer_, now_ms, out_);
    } else {
      break;
    }
    ++activity_;
    carry_out();
  }
}

// A pending start asks for a turn at once; -1 means that no turn is needed for the time's sake.
std::int64_t SimXmodemPeer::next_wakeup_ms() {
  if (pending_start_) return sim_->now();
  if (!started_ || transfer_.done) return -1;
  return transfer_.deadline;
}
