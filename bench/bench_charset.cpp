// The caller's character set: a screen of the host's text drawn in UTF-8
// for the caller, and the caller's UTF-8 read back, each beside a plain
// copy of the same bytes, the peer, in the same run. Two screens: a framed
// menu (box lines on every row) and plain text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "real/vmodem/charset.h"

namespace {

std::string framed_screen() {
  std::string s = "\xC9" + std::string(78, '\xCD') + "\xBB\r\n";
  for (int row = 0; row < 22; ++row) {
    std::string text = "  [D] Download a file   [U] Upload a file   [M] Read mail";
    text.resize(78, ' ');
    s += "\xBA" + text + "\xBA\r\n";
  }
  return s + "\xC8" + std::string(78, '\xCD') + "\xBC\r\n";
}

std::string plain_screen() {
  std::string s;
  for (int row = 0; row < 24; ++row) s += "The file area is in C:\\FILES; members of level 8 and up may enter.\r\n";
  return s;
}

std::string screen(std::int64_t which) { return which == 0 ? framed_screen() : plain_screen(); }

const std::uint8_t* u8(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

CharsetLine translating() {
  CharsetLine c;
  std::string none;
  charset_set_translating(c, true, none);
  return c;
}

void BM_CharsetToCaller(benchmark::State& state) {
  const std::string in = screen(state.range(0));
  const CharsetLine c = translating();
  std::string out;
  for (auto _ : state) {
    out.clear();
    charset_to_caller(c, u8(in), in.size(), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

// The peer of each direction: the same bytes appended as they are.
void plain_copy(benchmark::State& state, const std::string& in) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    out.append(in);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_PlainCopyToCaller(benchmark::State& state) { plain_copy(state, screen(state.range(0))); }

// What a UTF-8 caller sends: the same screen as its terminal has it.
std::string typed(std::int64_t which) {
  const std::string codes = screen(which);
  std::string drawn;
  charset_to_caller(translating(), u8(codes), codes.size(), drawn);
  return drawn;
}

void BM_CharsetFromCaller(benchmark::State& state) {
  const std::string in = typed(state.range(0));
  CharsetLine c = translating();
  std::string out;
  for (auto _ : state) {
    out.clear();
    charset_from_caller(c, u8(in), in.size(), 0, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_PlainCopyFromCaller(benchmark::State& state) { plain_copy(state, typed(state.range(0))); }

}  // namespace

// 0: a framed menu, 1: plain text.
BENCHMARK(BM_CharsetToCaller)->Arg(0)->Arg(1)->ArgName("plain");
BENCHMARK(BM_PlainCopyToCaller)->Arg(0)->Arg(1)->ArgName("plain");
BENCHMARK(BM_CharsetFromCaller)->Arg(0)->Arg(1)->ArgName("plain");
BENCHMARK(BM_PlainCopyFromCaller)->Arg(0)->Arg(1)->ArgName("plain");

BENCHMARK_MAIN();
