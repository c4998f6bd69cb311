/*
 * Runs an XModem engine on a second thread in strict alternation with the host's thread.
 * start_receive and start_send wrap the engine in a closure for launch, whose thread parks until
 * service() sets engine_turn_. The engine then runs until get() finds no byte and hand_back()
 * returns the turn, or until it finishes. Both threads use the peer's fields and the simulated
 * modem, and the turn flag, changed under m_, lets one side run at a time. attach must come before
 * a start, because launch reads sim_.
 */
#include "sim/sim_xmodem_peer.h"

#include <string>
#include <utility>

#include "sim/sim_machine.h"

namespace {

class VectorInput : public xfer::TransferInput {
 public:
  explicit VectorInput(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(std::uint8_t* buf, std::size_t n) override {
    // A short count marks the end of the file: read 128 at a time, 300 bytes give 128, 128, 44 and
    // then 0.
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
  explicit VectorOutput(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::size_t write(const std::uint8_t* buf, std::size_t n) override {
    bytes_.insert(bytes_.end(), buf, buf + n);
    return n;
  }

 private:
  // Refers to the peer's received_, so the bytes outlive the engine's closure.
  std::vector<std::uint8_t>& bytes_;
};

}  // namespace

void SimXmodemPeer::attach(SimMachine& sim) {
  sim_ = &sim;
  sim.add_source(this, [this] { return activity(); });
}

SimXmodemPeer::~SimXmodemPeer() {
  {
    std::unique_lock lk(m_);
    stopping_ = true;
    // An engine still waiting gets its turn, finds every wait over and
    // every send failing, and ends at once.
    while (running_ && !finished_) {
      engine_turn_ = true;
      cv_.notify_all();
      cv_.wait(lk, [&] { return !engine_turn_; });
    }
  }
  if (thread_.joinable()) thread_.join();
}

void SimXmodemPeer::start_receive() {
  launch([this] {
    VectorOutput out(received_);
    return xfer::xmodem_receive(
        out, [this](std::uint8_t b) { return put(b); },
        [this](std::int32_t ms, std::int16_t* e) { return get(ms, e); },
        [this](std::int32_t, std::int32_t, const char* m) {
          if (m != nullptr && *m != '\0') reports_.push_back(m);
        },
        {});
  });
}

void SimXmodemPeer::start_send(std::vector<std::uint8_t> file, std::int16_t block_size) {
  // The lambda is mutable so that the file can be moved out of its capture, which is enough
  // because an engine runs once.
  launch([this, file = std::move(file), block_size]() mutable {
    VectorInput in(std::move(file));
    return xfer::xmodem_send(
        block_size, in, [this](std::uint8_t b) { return put(b); },
        [this](std::int32_t ms, std::int16_t* e) { return get(ms, e); },
        [this](std::int32_t, std::int32_t, const char* m) {
          if (m != nullptr && *m != '\0') reports_.push_back(m);
        },
        {});
  });
}

// An earlier transfer must have finished: join() would block on an engine waiting for a turn that
// only the calling side can give.
void SimXmodemPeer::launch(std::function<xfer::TransferResult()> engine) {
  // Another transfer after one that ended.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lk(m_);
  received_.clear();
  reports_.clear();
  mark_ = sim_->modem.caller_received().size();
  running_ = true;
  finished_ = false;
  // Due at once, so the first service() starts the engine even when no byte has arrived; a
  // receiver has to speak first.
  wake_at_ = sim_->now();
  ++activity_;
  thread_ = std::thread([this, engine = std::move(engine)] {
    {
      std::unique_lock lk(m_);
      cv_.wait(lk, [&] { return engine_turn_; });
    }
    xfer::TransferResult r = engine();
    // The result and finished_ are set before the turn goes back, so service() never wakes to a
    // half-recorded end.
    std::lock_guard lk(m_);
    result_ = r;
    finished_ = true;
    ++activity_;
    engine_turn_ = false;
    cv_.notify_all();
  });
}

bool SimXmodemPeer::done() const {
  std::lock_guard lk(m_);
  return finished_;
}

int SimXmodemPeer::put(std::uint8_t byte) {
  if (stopping_) return 1;  // the host may be gone: touch nothing of it
  sim_->modem.caller_sends(std::string(1, static_cast<char>(byte)));
  ++activity_;
  return 0;
}

// Returns the next byte or -1. Bytes are looked for before the deadline, so a zero time-out still
// polls and a byte present at the deadline counts. Called at 5000 with 1000 ms, it sleeps with
// wake_at_ at 6000.
int SimXmodemPeer::get(std::int32_t timeout_ms, std::int16_t* error) {
  if (error != nullptr) *error = 0;
  std::unique_lock lk(m_);
  if (stopping_) return -1;
  const std::int64_t deadline = sim_->now() + std::max<std::int32_t>(0, timeout_ms);
  for (;;) {
    if (stopping_) return -1;
    const std::string& seen = sim_->modem.caller_received();
    if (mark_ < seen.size()) {
      ++activity_;
      // The cast keeps a 0xFF byte at 255; as a signed char it would read as -1, the time-out.
      return static_cast<std::uint8_t>(seen[mark_++]);
    }
    if (sim_->now() >= deadline) return -1;
    wake_at_ = deadline;
    hand_back(lk);
  }
}

void SimXmodemPeer::hand_back(std::unique_lock<std::mutex>& lk) {
  engine_turn_ = false;
  cv_.notify_all();
  cv_.wait(lk, [&] { return engine_turn_; });
}

// Takes no lock itself; the caller holds m_.
bool SimXmodemPeer::due(std::int64_t now) const {
  if (!running_ || finished_) return false;
  return mark_ < sim_->modem.caller_received().size() || now >= wake_at_;
}

void SimXmodemPeer::service(const std::vector<pollfd>& /*fds*/, std::int64_t now_ms) {
  std::unique_lock lk(m_);
  if (!due(now_ms)) return;
  engine_turn_ = true;
  cv_.notify_all();
  // The host's thread stays here while the engine runs, so the two never overlap.
  cv_.wait(lk, [&] { return !engine_turn_; });
}

std::int64_t SimXmodemPeer::next_wakeup_ms() {
  std::lock_guard lk(m_);
  if (!running_ || finished_) return -1;
  return wake_at_;
}
