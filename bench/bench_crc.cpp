// The CRC of an XModem-CRC block, as the host's sender and receiver compute
// it (a block at a time), beside the same CRC a byte at a time, the peer,
// in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "xfer/xmodem.h"

namespace {

std::vector<std::uint8_t> block(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  std::uint32_t x = 1;
  for (auto& v : b) v = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  return b;
}

void BM_Crc16Block(benchmark::State& state) {
  const auto b = block(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(xfer::crc16_block(0, b.data(), b.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}

void BM_Crc16Bytewise(benchmark::State& state) {
  const auto b = block(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::uint16_t crc = 0;
    for (std::uint8_t v : b) crc = xfer::crc16_update(crc, v);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}

BENCHMARK(BM_Crc16Block)->Arg(128)->Arg(1024);
BENCHMARK(BM_Crc16Bytewise)->Arg(128)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
