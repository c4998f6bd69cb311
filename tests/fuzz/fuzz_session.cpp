// A whole session against whatever a caller may send: logon, command lines,
// the comment question and the after-session sequence must end, and stay in
// their buffers, for any bytes. The first byte chooses carrier watching,
// expert mode and a local session; the rest is the caller's line, a few
// bytes per turn, after which the carrier drops.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "comm/serial_port.h"
#include "core/session.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/line.h"
#include "platform/machine.h"
#include "state/host_state.h"

namespace {

class StepClock : public Clock {
 public:
  std::int64_t now = 0;
  std::int64_t monotonic_ms() override { return now; }
  WallTime local_time() override { return WallTime{1994, 6, 15, 10, 0, static_cast<int>(now / 1000 % 60), 3}; }
};

class QuietConsole : public Console {
 public:
  void put_text(std::string_view) override {}
};

class BytesLine : public Line {
 public:
  BytesLine(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t read(std::uint8_t* buf, std::size_t max) override {
    std::size_t n = std::min({max, size_ - pos_, std::size_t{7}});
    std::copy_n(data_ + pos_, n, buf);
    pos_ += n;
    return n;
  }
  std::size_t write(const std::uint8_t*, std::size_t n) override { return n; }
  void set_modem_control(bool, bool) override {}
  bool carrier_detect() override { return pos_ < size_; }
  bool ring_indicator() override { return false; }
  void set_speed(std::int32_t) override {}
  void service(const std::vector<pollfd>&, std::int64_t) override {}

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Set-up text must fit its field: one that does not is a fault of this target.
template <std::size_t N>
void put(BoundedText<N>& field, std::string_view text) {
  if (!field.assign(text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  BytesLine line(data + 1, size - 1);
  StepClock clock;
  QuietConsole console;
  auto hs = std::make_unique<HostState>();
  Machine machine;
  machine.clock = &clock;
  machine.console = &console;
  machine.line = &line;
  machine.idle = [&] {
    clock.now += 50;
    if (hs->port != nullptr) port_service(*hs->port);
  };
  hs->machine = &machine;
  hs->port = port_open(*hs, 0x3F8, 12);
  port_configure(*hs, *hs->port, 2400, 'N', 8, 1);
  hs->connect_baud = 2400;
  hs->carrier_watch = (options & 1) ? 0 : 1;
  hs->expert_mode = (options & 2) ? 1 : 0;
  hs->local_mode = (options & 4) ? 1 : 0;
  hs->sysop_level = 10;
  put(hs->users[0].first_name, "JOHN");
  put(hs->users[0].last_name, "SMITH");
  put(hs->users[0].password, "SECRET");
  hs->users[0].level = 10;
  put(hs->users[1].first_name, "A");
  put(hs->users[1].last_name, "B");
  put(hs->users[1].password, "C");
  hs->users[1].level = 0;
  hs->user_count = 2;

  WaitingLoopFlags flags;
  run_session(*hs, flags);
  // Without a file layer the start-up directory cannot be entered.
  if (!flags.end_request || !flags.startup_error) std::abort();
  if (!hs->response.empty() || hs->in_personal_dir != 0) std::abort();
  port_close(*hs);
  return 0;
}
