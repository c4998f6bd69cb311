#pragma once
// A host over the simulated machine's scratch boot directory (C:), its wall
// clock standing where the test sets it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dos/dosfs.h"
#include "sim/sim_machine.h"
#include "state/host_state.h"

// Where the merge keeps its scratch files: the boot directory's private
// directory, which the DOS layer never shows.
inline constexpr const char* kScratchNew = ".corvalen/CORVALEN.NEW";
inline constexpr const char* kScratchDone = ".corvalen/CORVALEN.MRG";
inline constexpr const char* kScratchNext = ".corvalen/CORVALEN.NXT";

class LogHost {
 public:
  LogHost() {
    clock.hold_wall(WallTime{1994, 3, 8, 12, 0, 7, 2});
    EXPECT_TRUE(hs.boot_dir.assign("C:\\"));
    hs.boot_drive = 2;
    hs.start_drive = 2;
    EXPECT_TRUE(hs.settings.startup_dir.assign("C:\\"));
    hs.settings.log_mode = 1;
  }

  std::string host_file(const std::string& name) const { return (sim.root / name).string(); }
  bool exists(const std::string& name) const { return std::filesystem::exists(host_file(name)); }
  // The file's bytes as they are on disk; "<missing>" when there is none.
  std::string read(const std::string& name) const {
    std::ifstream in(host_file(name), std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(host_file(name)).parent_path());
    std::ofstream(host_file(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  // A second name for the file `existing`.
  void link(const std::string& existing, const std::string& name) const {
    std::filesystem::create_directories(std::filesystem::path(host_file(name)).parent_path());
    std::filesystem::create_hard_link(host_file(existing), host_file(name));
  }
  bool same_file(const std::string& a, const std::string& b) const {
    return exists(a) && exists(b) && std::filesystem::equivalent(host_file(a), host_file(b));
  }

  HostState hs;
  SimMachine sim{hs};
  VirtualClock& clock = sim.clock;
  dos::Fs& fs = sim.files;
};

// An old log of `lines` CR LF lines, every 7th one longer than the 79
// characters that the merge reads at a time.
inline std::string old_log_lines(int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) {
    std::string line = "\tline " + std::to_string(i);
    if (i % 7 == 3) line.append(150 + i, 'x');
    out += line + "\r\n";
  }
  return out;
}
