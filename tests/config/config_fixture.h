#pragma once
// A host directory in a temporary folder mapped as C:, a recording console
// and a fixed wall clock, for reading configurations the way start-up does.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "config/config_read.h"
#include "core/tables.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/machine.h"
#include "state/host_state.h"

class FixedClock : public Clock {
 public:
  WallTime now;
  std::int64_t monotonic_ms() override { return 0; }
  WallTime local_time() override { return now; }
};

class ConfigTest : public ::testing::Test {
 protected:
  ConfigTest() : root_(make_root()), fs_(root_.string()) {
    machine_.clock = &clock_;
    machine_.fs = &fs_;
    machine_.console = &console_;
    start_up();
  }
  ~ConfigTest() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  static std::filesystem::path make_root() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "cvcfgXXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    return std::filesystem::path(made);
  }

  void write_config(std::string_view text) {
    std::ofstream out(root_ / "CORVALEN.CFG", std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  // The host state as start-up has it before the configuration is read.
  void start_up() {
    hs_ = HostState{};
    hs_.machine = &machine_;
    tables_prepare(hs_, 1);
    ASSERT_TRUE(hs_.boot_dir.assign(fs_.current_dir()));
    hs_.boot_drive = static_cast<std::int16_t>(fs_.current_drive());
  }
  // The start-up read of a fresh host.
  int read(std::string_view text) {
    start_up();
    write_config(text);
    console_.clear();
    return config_read(hs_, 1);
  }
  // The warm boot's re-read, over whatever the host holds.
  int reread(std::string_view text) {
    tables_prepare(hs_, 0);
    write_config(text);
    console_.clear();
    return config_read(hs_, 0);
  }
  std::string message() const { return hs_.abort_message.str(); }
  bool host_dir_exists(const std::string& rel) const { return std::filesystem::is_directory(root_ / rel); }
  void make_host_dir(const std::string& rel) { std::filesystem::create_directories(root_ / rel); }

  std::filesystem::path root_;
  dos::Fs fs_;
  FixedClock clock_;
  RecordingConsole console_;
  Machine machine_;
  HostState hs_;
};

// Everything a start-up read needs, on a plain modem; the account comes last
// so that lines put before it are read first.
inline std::string valid_config(std::string_view extra = "", std::string_view users = "USER:JOHN SMITH SECRET 5\n") {
  std::string text = "PORT:1\nBAUD:2400\nINIT:ATZ\nSTART:C:\\\n";
  text += extra;
  text += users;
  return text;
}
