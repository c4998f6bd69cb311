#pragma once
// A host over a scratch boot directory (C: = a fresh temporary directory)
// with a clock the test sets.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/machine.h"
#include "state/host_state.h"

class SetClock : public Clock {
 public:
  std::int64_t monotonic_ms() override { return 0; }
  WallTime local_time() override { return now; }
  WallTime now{1994, 3, 8, 12, 0, 7, 2};
};

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvalen-log-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Where the merge keeps its scratch files: the boot directory's private
// directory, which the DOS layer never shows.
inline constexpr const char* kScratchNew = ".corvalen/CORVALEN.NEW";
inline constexpr const char* kScratchDone = ".corvalen/CORVALEN.MRG";

class LogHost {
 public:
  LogHost() : fs(dir.path()) {
    machine.clock = &clock;
    machine.fs = &fs;
    hs.machine = &machine;
    EXPECT_TRUE(hs.boot_dir.assign("C:\\"));
    hs.boot_drive = 2;
    hs.start_drive = 2;
    EXPECT_TRUE(hs.startup_dir.assign("C:\\"));
    hs.log_mode = 1;
  }

  std::string host_file(const std::string& name) const { return dir.path() + "/" + name; }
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

  ScratchDir dir;
  SetClock clock;
  dos::Fs fs;
  Machine machine;
  HostState hs;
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
