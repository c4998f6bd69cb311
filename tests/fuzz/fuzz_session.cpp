// A whole session against whatever a caller may send: logon, command lines,
// the comment question and the after-session sequence must end, and stay in
// their buffers, for any bytes. The first byte chooses carrier watching,
// expert mode and a local session; the rest is the caller's line, a few
// bytes per turn, after which the carrier drops.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "comm/serial_port.h"
#include "core/session.h"
#include "dos/dosfs.h"
#include "machine/line.h"
#include "sim/bytes_line.h"
#include "sim/sim_machine.h"
#include "state/host_state.h"

namespace {

// Set-up text must fit its field: one that does not is a fault of this target.
template <std::size_t N>
void put(BoundedText<N>& field, std::string_view text) {
  if (!field.assign(text)) std::abort();
}

// One simulated machine for the whole run; each input gets a fresh host
// state, an empty console and an empty C:.
SimMachine& fresh_machine(HostState& hs) {
  static SimMachine sim(hs);
  hs = HostState{};
  hs.machine = &sim.machine;
  sim.console.clear();
  sim.termination_signal = 0;
  sim.set_limit_ms(sim.now() + 12LL * 3600 * 1000);
  for (const auto& e : std::filesystem::directory_iterator(sim.root)) std::filesystem::remove_all(e.path());
  sim.files = dos::Fs(sim.root.string());
  return sim;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  static HostState state;
  HostState* const hs = &state;
  SimMachine& sim = fresh_machine(state);
  BytesLine line(data + 1, size - 1, (options & 4) ? &sim.termination_signal : nullptr, 7);
  sim.set_line(&line, [&line] { return line.read_so_far(); });
  hs->port = port_open(*hs, 0x3F8, 12);
  port_configure(*hs, *hs->port, 2400, 'N', 8, 1);
  hs->session.connect_baud = 2400;
  hs->settings.carrier_watch = (options & 1) ? 0 : 1;
  hs->session.expert_mode = (options & 2) ? 1 : 0;
  hs->session.local_mode = (options & 4) ? 1 : 0;
  hs->settings.sysop_level = 10;
  // The start-up directory is gone: the after-session sequence cannot enter
  // it and ends the host.
  hs->start_drive = 2;
  put(hs->settings.startup_dir, "C:\\GONE");
  put(hs->tables.users[0].first_name, "JOHN");
  put(hs->tables.users[0].last_name, "SMITH");
  put(hs->tables.users[0].password, "SECRET");
  hs->tables.users[0].level = 10;
  put(hs->tables.users[1].first_name, "A");
  put(hs->tables.users[1].last_name, "B");
  put(hs->tables.users[1].password, "C");
  hs->tables.users[1].level = 0;
  hs->tables.user_count = 2;

  WaitingLoopFlags flags;
  run_session(*hs, flags);
  if (!flags.end_request || !flags.startup_error) std::abort();
  if (!hs->response.empty() || hs->session.in_personal_dir != 0) std::abort();
  port_close(*hs);
  sim.set_line(nullptr, {});
  return 0;
}
