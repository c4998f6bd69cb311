// The file commands (C, L, T, D, U, M) against whatever a caller may type:
// a command line and the bytes that answer its prompts. Whatever comes, the
// caller stays on a drive of the host, the DOS current directory follows the
// caller's, and nothing outside the drive's directory is touched.

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "comm/serial_port.h"
#include "dos/dosfs.h"
#include "machine/line.h"
#include "services/file_commands.h"
#include "services/personal_dir.h"
#include "services/transfers.h"
#include "sim/bytes_line.h"
#include "sim/sim_machine.h"
#include "state/host_state.h"

namespace {

namespace fs = std::filesystem;

// C: and D: below one directory of this process, with a sibling that no
// command may reach.
struct Tree {
  fs::path base = fs::temp_directory_path() / ("corvalen-fuzz-files-" + std::to_string(::getpid()));
  fs::path c = base / "c";
  fs::path d = base / "d";
  fs::path outside = base / "outside";
  // The run leaves nothing in the temporary directory.
  ~Tree() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  void reset() {
    fs::remove_all(c);
    fs::remove_all(d);
    for (const fs::path& p : {c / "FILES" / "NEW", c / "HOME" / "JOHNSMIT", d / "SUB", outside}) {
      fs::create_directories(p);
    }
    std::ofstream(c / "FILES" / "README.TXT") << "hello\r\nworld\r\n";
    std::ofstream(c / "CORVALEN.CFG") << "PORT:1\r\n";
    std::ofstream(c / "long file name.text") << "alias\r\n";
    std::ofstream(outside / "KEEP.TXT") << "keep";
  }
  bool outside_untouched() const {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(outside)) {
      (void)e;
      ++n;
    }
    std::ifstream f(outside / "KEEP.TXT");
    std::string s;
    std::getline(f, s);
    return n == 1 && s == "keep";
  }
};

// Set-up text must fit its field: one that does not is a fault of this target.
template <std::size_t N>
void put(BoundedText<N>& field, std::string_view text) {
  if (!field.assign(text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static Tree tree;
  tree.reset();

  // First byte: the command and a few settings; then a command line up to
  // the first NUL, then what the caller types at the prompts.
  const std::uint8_t options = data[0];
  const std::uint8_t* rest = data + 1;
  const std::size_t rest_size = size - 1;
  const std::uint8_t* nul = std::find(rest, rest + rest_size, 0);
  std::string line(reinterpret_cast<const char*>(rest), static_cast<std::size_t>(nul - rest));
  const std::uint8_t* typed = nul == rest + rest_size ? nul : nul + 1;

  // One simulated machine for the whole run, its drives the tree's; each
  // input gets a fresh host state, an empty console and a fresh file layer.
  static HostState state;
  static SimMachine machine(state);
  HostState* const hs = &state;
  SimMachine* const sim = &machine;
  *hs = HostState{};
  hs->machine = &sim->machine;
  sim->console.clear();
  sim->termination_signal = 0;
  sim->set_limit_ms(sim->now() + 12LL * 3600 * 1000);
  dos::Fs& files = sim->files;
  files = dos::Fs(tree.c.string());
  files.map_drive('D', tree.d.string(), nullptr);
  BytesLine bytes(typed, static_cast<std::size_t>(rest + rest_size - typed),
                  (options & 0x80) ? &sim->termination_signal : nullptr, 5);
  sim->set_line(&bytes, [&bytes] { return bytes.read_so_far(); });
  hs->port = port_open(*hs, 0x3F8, 12);
  port_configure(*hs, *hs->port, 2400, 'N', 8, 1);
  hs->session.connect_baud = 2400;
  hs->settings.com_port = 1;
  hs->settings.carrier_watch = 1;
  hs->session.expert_mode = (options & 0x08) ? 1 : 0;
  hs->settings.sysop_level = 10;
  hs->settings.chdir_level = 0;
  hs->settings.overwrite_level = 5;
  put(hs->boot_dir, "C:\\");
  put(hs->settings.startup_dir, "C:\\");
  put(hs->settings.personal_root, "C:\\HOME");
  hs->settings.personal_level = 5;
  put(hs->tables.access_rules[0].path, "C:\\FILES\\NEW");
  hs->tables.access_rules[0].level = 8;
  put(hs->tables.access_rules[1].path, "D:");
  hs->tables.access_rules[1].level = 9;
  hs->tables.access_count = 1;
  put(hs->tables.users[0].first_name, "JOHN");
  put(hs->tables.users[0].last_name, "SMITH");
  put(hs->tables.users[0].mail_name, "JOHNSMIT");
  hs->tables.users[0].level = static_cast<std::int16_t>((options >> 4) % 11);
  hs->tables.user_count = 1;
  put(hs->tables.protocols[0].name, " Gone ");
  put(hs->tables.protocols[0].download_batch, "NONE");
  put(hs->tables.protocols[0].upload_batch, "NONE");
  hs->tables.protocol_count = 0;
  if (options & 0x80) hs->session.local_mode = 1;

  put(hs->response, std::string_view(line).substr(0, 70));
  switch (options & 0x07) {
    case 0: change_directory(*hs); break;
    case 1: list_directory(*hs); break;
    case 2: type_file(*hs); break;
    case 3: download_file(*hs); break;
    case 4: upload_file(*hs); break;
    default:
      if (enter_personal_dir(*hs) == 1) {
        hs->session.in_personal_dir = 1;
        list_directory(*hs);
        leave_personal_dir(*hs);
        hs->session.in_personal_dir = 0;
      }
      break;
  }

  // The caller is on a drive of the host.
  const std::string dir = files.current_dir();
  if (dir.size() < 3 || dir[1] != ':' || dir[2] != '\\') std::abort();
  if (files.current_drive() != 2 && files.current_drive() != 3) std::abort();
  if (!tree.outside_untouched()) std::abort();
  port_close(*hs);
  sim->set_line(nullptr, {});
  return 0;
}
