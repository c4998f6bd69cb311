#pragma once
// The simulated machine (its scratch host directory as C:, its recording
// console, its wall clock standing where a test sets it), for reading
// configurations the way start-up does.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "config/config_read.h"
#include "core/tables.h"
#include "dos/dosfs.h"
#include "sim/recording_console.h"
#include "sim/sim_machine.h"
#include "state/host_state.h"

class ConfigTest : public ::testing::Test {
 protected:
  ConfigTest() {
    clock_.hold_wall(WallTime{});
    start_up();
  }

  void write_config(std::string_view text) {
    std::ofstream out(root_ / "CORVALEN.CFG", std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  // The host state as start-up has it before the configuration is read.
  void start_up() {
    hs_ = HostState{};
    hs_.machine = &sim_.machine;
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
  // The start-up read of a fresh host, with the report --check asks for.
  int read_reported(std::string_view text) {
    start_up();
    write_config(text);
    console_.clear();
    return config_read(hs_, 1, &report_);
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

  HostState hs_;
  ConfigReport report_;
  SimMachine sim_{hs_};
  const std::filesystem::path& root_ = sim_.root;
  dos::Fs& fs_ = sim_.files;
  VirtualClock& clock_ = sim_.clock;
  RecordingConsole& console_ = sim_.console;
};

// Everything a start-up read needs, on a plain modem; the account comes last
// so that lines put before it are read first.
inline std::string valid_config(std::string_view extra = "", std::string_view users = "USER:JOHN SMITH SECRET 5\n") {
  std::string text = "PORT:1\nBAUD:2400\nINIT:ATZ\nSTART:C:\\\n";
  text += extra;
  text += users;
  return text;
}
