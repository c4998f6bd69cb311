#include "sim/sim_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "comm/modem.h"
#include "comm/serial_port.h"
#include "config/config_read.h"
#include "core/startup_line.h"
#include "core/tables.h"
#include "term/caller_io.h"

namespace {

std::filesystem::path make_root() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "corvalen-session-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

}  // namespace

std::string sim_config(const std::string& users, const std::string& extra, const std::string& start) {
  return "PORT:1\nBAUD:2400\nRINGBACK:N\nINIT:ATE0V1\nLOG:Y\nSTART:" + start + "\n" + extra + users;
}

SimSession::SimSession(const std::string& config, HayesOptions modem,
                       const std::function<void(const std::filesystem::path&)>& prepare)
    : root(make_root()),
      hs_storage(std::make_unique<HostState>()),
      hs(*hs_storage),
      files(root.string()),
      sim(hs, std::move(modem)),
      keys(sim.console, sim.clock) {
  sim.machine.fs = &files;
  sim.machine.keyboard = &keys;
  sim.add_source(&keys, [this] { return keys.activity(); });
  write_file("CORVALEN.CFG", config);
  if (prepare) prepare(root);

  // Start-up as the host makes it, up to the waiting screen.
  tables_prepare(hs, 1);
  EXPECT_TRUE(hs.boot_dir.assign(files.current_dir()));
  hs.boot_drive = static_cast<std::int16_t>(files.current_drive());
  if (config_read(hs, 1) != 0) {
    startup_error = true;
    return;
  }
  if (startup_open_line(hs, &startup_error) != LineStartup::kReady) startup_error = true;
}

SimSession::~SimSession() {
  shutdown_close_line(hs);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

void SimSession::write_file(const std::string& rel, const std::string& bytes) {
  std::filesystem::path p = root / rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void SimSession::remove_file(const std::string& rel) {
  std::error_code ec;
  std::filesystem::remove(root / rel, ec);
}

std::string SimSession::read_file(const std::string& rel) const {
  std::ifstream in(root / rel, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SimSession::answer() {
  ASSERT_FALSE(startup_error) << hs.abort_message.str();
  ASSERT_NE(hs.port, nullptr);
  hs.expert_mode = 0;  // each session starts with the full menu
  sim.modem.ring();
  if (hs.isdn == 1) {
    // An ISDN adapter: ring indicator, then DTR raised for its carrier. The
    // fake modem stands for an adapter that answers by itself.
    modem_send(hs, "ATA\r", 1000);
    ASSERT_EQ(port_wait_carrier(hs, *hs.port), 1);
    hs.local_mode = 0;
    return;
  }
  modem_read_response(hs, 1000);
  ASSERT_NE(hs.response.view().find("RING"), std::string_view::npos);
  modem_send(hs, "ATA\r", 1000);
  int reads = 0;
  do {
    modem_read_response(hs, 10000);
  } while (hs.response.empty() && ++reads < 9);
  modem_connect(hs);
  hs.local_mode = 0;
  say_newlines(hs, 2, 1);
}

void SimSession::call() {
  answer();
  if (!testing::Test::HasFatalFailure()) run_session(hs, flags);
}

void SimSession::local() {
  ASSERT_FALSE(startup_error) << hs.abort_message.str();
  hs.expert_mode = 0;
  hs.local_mode = 1;
  hs.current_user = -1;
  run_session(hs, flags);
}

std::size_t SimSession::mark() {
  if (hs.port != nullptr) port_wait_sent(hs, *hs.port);
  return received().size();
}

std::string SimSession::received_from(std::size_t from) {
  if (hs.port != nullptr) port_wait_sent(hs, *hs.port);
  return from < received().size() ? received().substr(from) : std::string();
}

std::string SimSession::log_masked() const {
  static const std::regex stamp("(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
  return std::regex_replace(log(), stamp, "<TS>");
}
