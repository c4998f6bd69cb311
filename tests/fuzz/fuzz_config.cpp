// Any CORVALEN.CFG at all, read at start-up and again after a warm boot, must
// end in a result with the tables in their checked shape: never a crash, a
// hang or a write out of bounds. Personal directories are made for real in the
// simulated machine's scratch host directory. Read first for --check, with
// its report, the file must give the same result and message as without.

#include <cstdint>
#include <filesystem>
#include <string>

#include "config/config_read.h"
#include "core/check_problems.h"
#include "core/tables.h"
#include "dos/dosfs.h"
#include "machine/console.h"
#include "sim/recording_console.h"
#include "sim/sim_machine.h"
#include "state/host_state.h"

namespace {

namespace fs = std::filesystem;

// Keeps the host directory as small as it started: personal directories
// that a read made are removed again.
void tidy(const fs::path& root) {
  for (const auto& e : fs::directory_iterator(root)) {
    if (e.path().filename() != "HOME") fs::remove_all(e.path());
  }
  if (!fs::is_empty(root / "HOME")) {
    for (const auto& e : fs::directory_iterator(root / "HOME")) fs::remove_all(e.path());
  }
}

// The input as the DOS file layer gives a text file: CR LF read as LF, the
// file ending at its first Ctrl-Z. Reading from memory keeps the runs fast.
class TextSource {
 public:
  TextSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool operator()(std::string* out, std::size_t max_chars) {
    out->clear();
    while (out->size() < max_chars && pos_ < size_) {
      char c = static_cast<char>(data_[pos_]);
      if (c == 0x1A) {
        pos_ = size_;
        break;
      }
      ++pos_;
      if (c == '\r' && pos_ < size_ && data_[pos_] == '\n') {
        c = '\n';
        ++pos_;
      }
      out->push_back(c);
      if (c == '\n') break;
    }
    return !out->empty();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_tables(const HostState& hs) {
  check(hs.tables.user_count >= 0 && hs.tables.user_count <= kMaxUsers);
  for (int i = 0; i < hs.tables.user_count; ++i) {
    const UserAccount& u = hs.tables.users[i];
    check(u.level >= 0 && u.level <= 10);
    check(!u.first_name.empty() && !u.last_name.empty() && !u.password.empty() && !u.mail_name.empty());
  }
  check(hs.tables.access_count >= -1 && hs.tables.access_count < kMaxAccessRules);
  for (int i = 0; i <= hs.tables.access_count; ++i) {
    check(hs.tables.access_rules[i].level >= 0 && hs.tables.access_rules[i].level <= 10);
  }
  check(hs.tables.protocol_count >= -1 && hs.tables.protocol_count < kMaxProtocols);
  check(hs.tables.call_event_count == 0 || hs.tables.call_event_count == 1);
  const CallEvent& e = hs.tables.call_events[0];
  check(e.last_transfer >= -1 && e.last_transfer < kMaxCallTransfers);
  if (hs.tables.call_event_count == 1) {
    check((e.hour >= 0 && e.hour <= 23) || e.hour == 99);
    check(e.minute >= 0 && e.minute <= 59);
    check(e.redials >= 0 && e.redials <= 120);
    for (int i = 0; i <= e.last_transfer; ++i) check(e.transfers[i].protocol == 1 || e.transfers[i].protocol == 2);
  }
  check(hs.settings.personal_root.size() <= 54);
}

void check_result(int result, const HostState& hs, const RecordingConsole& console) {
  check(result == 0 || result == 1);
  const std::string head = "Config file error occurred\r\n";
  if (result == 1) {
    check(!hs.abort_message.empty());
    check(console.text() == head + hs.abort_message.str() + "\r\n");
  } else {
    check(console.text().empty());
  }
  check_tables(hs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One simulated machine for the whole run, its C: holding HOME for the
  // personal directories; each input gets a fresh host state, an empty
  // console and a fresh file layer.
  static HostState hs;
  static SimMachine sim(hs);
  static const bool home = fs::create_directories(sim.root / "HOME");
  (void)home;
  sim.clock.hold_wall(WallTime{1994, 3, 1, 23, 45, 0, 2});
  dos::Fs& dosfs = sim.files;
  RecordingConsole& console = sim.console;
  auto start_up = [&] {
    sim.console.clear();
    sim.files = dos::Fs(sim.root.string());
    hs = HostState{};
    hs.machine = &sim.machine;
    tables_prepare(hs, 1);
    check(hs.boot_dir.assign(dosfs.current_dir()));  // the root of C: fits
    hs.boot_drive = static_cast<std::int16_t>(dosfs.current_drive());
  };

  start_up();
  static ConfigReport report;
  LineSource checked = TextSource(data, size);
  const int checked_result = config_read_from(hs, 1, &checked, &report);
  check_result(checked_result, hs, console);
  check(report.read);
  const std::string checked_message = hs.abort_message.str();
  const std::string checked_console = console.text();
  if (checked_result == 1) (void)check_problems(hs, report);

  start_up();
  LineSource first = TextSource(data, size);
  check_result(config_read_from(hs, 1, &first), hs, console);
  check(console.text() == checked_console);
  if (checked_result == 1) check(hs.abort_message.str() == checked_message);
  // The warm boot reads the same file again over what the first read left.
  console.clear();
  tables_prepare(hs, 0);
  LineSource again = TextSource(data, size);
  check_result(config_read_from(hs, 0, &again), hs, console);
  check(dosfs.current_dir() == hs.boot_dir.str());

  tidy(sim.root);
  return 0;
}
