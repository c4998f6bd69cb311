// Merge time against the size of the old log. The merge copies the whole log
// behind the new block and makes it durable, so its cost grows with the log;
// the baseline does the least a durable rewrite of the same bytes needs
// (read, write, fsync, rename, fsync of the directory), so the ratio shows
// what the merge's line-buffer copy and extra steps add.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "log/merge.h"
#include "sim/sim_machine.h"
#include "state/host_state.h"

namespace {

const std::string kBlock =
    "\r\nANN LEE on at 9600 on Tue Mar 08 12:00:07 1994\r\n\tDownload of GAME.ZIP successful\r\n"
    "\tOff normally on Tue Mar 08 12:09:00 1994\r\n";

std::string old_log(std::int64_t blocks) {
  std::string out;
  for (std::int64_t i = 0; i < blocks; ++i) out += kBlock;
  return out;
}

void put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Scratch {
  Scratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvalen-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  std::string dir;
};

void BM_LogMerge(benchmark::State& state) {
  HostState hs;
  SimMachine sim(hs);
  const std::string dir = sim.root.string();
  if (!hs.boot_dir.assign("C:\\") || !hs.settings.startup_dir.assign("C:\\")) {
    state.SkipWithError("the boot directory does not fit");
    return;
  }
  hs.boot_drive = hs.start_drive = 2;
  const std::string old = old_log(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    put(dir + "/CORVALEN.LOG", old);
    put(dir + "/CORVALEN.TMP", kBlock);
    state.ResumeTiming();
    log_merge(hs);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(old.size() + kBlock.size()));
  state.counters["log_KB"] = static_cast<double>(old.size()) / 1024.0;
}

void BM_DurableRewriteBaseline(benchmark::State& state) {
  Scratch scratch;
  const std::string log = scratch.dir + "/CORVALEN.LOG", fresh = scratch.dir + "/CORVALEN.NEW";
  const std::string old = old_log(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    put(log, old);
    state.ResumeTiming();
    std::string bytes = kBlock;
    {
      std::ifstream in(log, std::ios::binary);
      bytes.append(std::istreambuf_iterator<char>(in), {});
    }
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
    ::fsync(fd);
    ::close(fd);
    std::rename(fresh.c_str(), log.c_str());
    const int dir = ::open(scratch.dir.c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(dir);
    ::close(dir);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(old.size() + kBlock.size()));
  state.counters["log_KB"] = static_cast<double>(old.size()) / 1024.0;
}

// Old logs of 0 to 20000 blocks (0 to about 2.7 MB).
BENCHMARK(BM_LogMerge)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DurableRewriteBaseline)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
