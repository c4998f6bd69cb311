// Bytes per second through the serial port's rings: the host queues a block
// with port_put_byte, the port's service hands it to a loopback line and
// takes it back into the receive ring, and the host reads it with
// port_get_byte. This is the cost the rings add to every byte on any line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "comm/serial_port.h"
#include "machine/line.h"
#include "sim/sim_machine.h"
#include "state/host_state.h"

namespace {

// What goes out comes straight back in.
class LoopbackLine : public Line {
 public:
  std::size_t read(std::uint8_t* buf, std::size_t max) override {
    std::size_t n = std::min(max, held_.size() - pos_);
    std::memcpy(buf, held_.data() + pos_, n);
    pos_ += n;
    if (pos_ == held_.size()) held_.clear(), pos_ = 0;
    return n;
  }
  std::size_t write(const std::uint8_t* buf, std::size_t n) override {
    held_.insert(held_.end(), buf, buf + n);
    return n;
  }
  void set_modem_control(bool, bool) override {}
  bool carrier_detect() override { return true; }
  bool ring_indicator() override { return false; }
  void set_speed(std::int32_t) override {}
  void service(const std::vector<pollfd>&, std::int64_t) override {}

 private:
  std::vector<std::uint8_t> held_;
  std::size_t pos_ = 0;
};

void RingsRoundTrip(benchmark::State& state) {
  // Lives as long as the program, as the host's own state does.
  static HostState* const hs = new HostState;
  SimMachine sim(*hs);
  LoopbackLine line;
  sim.set_line(&line, {});
  hs->settings.tx_prime = static_cast<std::int16_t>(state.range(1));
  hs->port = port_open(*hs, 0x3F8, 12);
  SerialPort& port = *hs->port;
  const int block = static_cast<int>(state.range(0));
  std::uint64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < block; ++i) port_put_byte(*hs, static_cast<std::uint8_t>(i), port);
    port_service(port);  // out to the line
    port_service(port);  // and back into the receive ring
    for (int b; (b = port_get_byte(port)) >= 0;) sum += static_cast<unsigned>(b);
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * block);
  port_close(*hs);
  sim.set_line(nullptr, {});
}

}  // namespace

// Block sizes: an XModem block, half a ring, a full ring; with and without priming.
BENCHMARK(RingsRoundTrip)->ArgsProduct({{133, 512, 1023}, {0, 1}})->ArgNames({"block", "prime"});

BENCHMARK_MAIN();
