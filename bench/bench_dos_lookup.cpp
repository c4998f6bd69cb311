// Naming one file of a directory of 100 to 50 000 files: the DOS layer's
// lookup in a directory that did not change (its kept names and one look
// at the entry), beside its peer, the full listing every lookup made before
// (one statx per entry, the DOS names assigned, a sort). Then the lookup
// just after the directory changed, which lists it again, beside the same
// peer; a whole listing (L, DIR) beside the same peer; and the caller's T
// command on one file of the directory.
//
// A third of the files have 8.3 names, the rest long names that take
// aliases. The directories are made once, and the run waits until their
// last change has settled, as it has in a file area nobody is writing to.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "dos/dir_scan.h"
#include "dos/dosfs.h"
#include "services/file_commands.h"
#include "sim/sim_session.h"
#include "state/host_state.h"

namespace {

constexpr int kSizes[] = {100, 1000, 10000, 50000};

std::string host_name(int i) {
  char buf[64];
  if (i % 3 == 0) {
    std::snprintf(buf, sizeof buf, "F%06d.TXT", i);
  } else {
    std::snprintf(buf, sizeof buf, "a long file name %d.text", i);
  }
  return buf;
}

// The file looked up: in the middle of the directory, an 8.3 name.
std::string wanted(int n) { return host_name(n / 2 / 3 * 3); }

// One host directory as C:, holding a directory per size, and a session
// whose C: is another such tree (for the T command).
struct Area {
  Area() {
    session = std::make_unique<SimSession>(sim_config("USER:JOHN SMITH SECRET 5\n", "SYSOP:10\n"));
    session->answer();
    session->hs.session.current_user = 0;
    session->hs.session.expert_mode = 1;
    root = std::filesystem::canonical(session->root).string();
    for (int n : kSizes) {
      const std::string dir = root + "/N" + std::to_string(n);
      std::filesystem::create_directory(dir);
      for (int i = 0; i < n; ++i) std::ofstream(dir + "/" + host_name(i)) << "file " << i << "\r\n";
    }
    // The settle time of the kept names, and a little more.
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    fs = std::make_unique<dos::Fs>(root);
  }
  std::string dir(int n) const { return root + "/N" + std::to_string(n); }
  std::string dos_path(int n) const { return "C:\\N" + std::to_string(n) + "\\" + wanted(n); }

  std::unique_ptr<SimSession> session;
  std::string root;
  std::unique_ptr<dos::Fs> fs;
};

Area& area() {
  static Area a;
  return a;
}

void BM_DosLookup(benchmark::State& state) {
  Area& a = area();
  const int n = static_cast<int>(state.range(0));
  const std::string path = a.dos_path(n);
  if (a.fs->file_size(path) < 0) {
    state.SkipWithError("the file is not found");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(a.fs->file_size(path));
}

// The peer: what every lookup cost before, a full listing of the directory
// and a search of it.
void BM_DosFullListing(benchmark::State& state) {
  Area& a = area();
  const int n = static_cast<int>(state.range(0));
  const std::string dir = a.dir(n);
  const std::string name = wanted(n);
  for (auto _ : state) {
    const dos::DirScan scan = dos::scan_dir(dir, a.root);
    bool found = false;
    for (const dos::HostEntry& e : scan.entries) found = found || e.dos.name == name;
    if (!found) state.SkipWithError("the file is not found");
    benchmark::DoNotOptimize(found);
  }
}

// A whole listing, as L and DIR make it: every entry is looked at, but the
// names come kept and in order.
void BM_DosListing(benchmark::State& state) {
  Area& a = area();
  const int n = static_cast<int>(state.range(0));
  const std::string pattern = "C:\\N" + std::to_string(n) + "\\*.*";
  for (auto _ : state) {
    dos::FindState st;
    dos::DirEntry e;
    int count = 0;
    for (bool ok = a.fs->find_first(pattern, 0, &st, &e); ok; ok = a.fs->find_next(&st, &e)) ++count;
    if (count != n) state.SkipWithError("the listing is not whole");
  }
}

// Just after a change: the directory's times move, and the lookup lists it
// again and keeps its names.
void BM_DosLookupAfterChange(benchmark::State& state) {
  Area& a = area();
  const int n = static_cast<int>(state.range(0));
  const std::string dir = a.dir(n);
  const std::string path = a.dos_path(n);
  for (auto _ : state) {
    state.PauseTiming();
    ::utimensat(AT_FDCWD, dir.c_str(), nullptr, 0);
    state.ResumeTiming();
    benchmark::DoNotOptimize(a.fs->file_size(path));
  }
}

// The caller's T of one file of the directory, on the simulated line.
void BM_TypeCommand(benchmark::State& state) {
  Area& a = area();
  SimSession& host = *a.session;
  const int n = static_cast<int>(state.range(0));
  if (!host.files.change_dir("C:\\N" + std::to_string(n))) {
    state.SkipWithError("no such directory");
    return;
  }
  const std::string line = "T " + wanted(n);
  const std::string expect = "file " + std::to_string(n / 2 / 3 * 3) + "\r\n";
  for (auto _ : state) {
    if (!host.hs.response.assign(line)) state.SkipWithError("the command line does not fit");
    const std::size_t from = host.mark();
    type_file(host.hs);
    if (host.received_from(from).find(expect) == std::string::npos) state.SkipWithError("the file was not shown");
  }
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : kSizes) b->Arg(n);
  b->ArgName("files");
}

}  // namespace

BENCHMARK(BM_DosLookup)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DosFullListing)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DosListing)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeCommand)->Apply(sizes)->Unit(benchmark::kMicrosecond);
// Last: what it changes stays unsettled for a while.
BENCHMARK(BM_DosLookupAfterChange)->Apply(sizes)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
