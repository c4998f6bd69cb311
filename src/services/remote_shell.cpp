#include <fmt/format.h>

#include <optional>
#include <string>

#include "base/record_fields.h"
#include "comm/serial_port.h"
#include "dos/dosfs.h"
#include "input/caller_io.h"
#include "log/call_record.h"
#include "machine/clock.h"
#include "machine/environment.h"
#include "machine/machine.h"
#include "machine/process.h"
#include "services/file_area.h"
#include "services/line_program.h"
#include "services/menus.h"
#include "services/shells.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

constexpr char kRemoteBatch[] = "CVREMOTE.BAT";
constexpr char kShell[] = "/bin/sh";
// The line buffer the remote batch command line is built in.
constexpr std::size_t kBatchLine = 18;

void refuse(HostState& hs, std::string_view text, std::int16_t bell) {
  say_newlines(hs, bell == 1 ? 1 : 2, bell);
  say(hs, text);
  say_newlines(hs, 2, 0);
  press_enter_unless_expert(hs, 60000);
}

// The script's host path: in the caller's DOS current directory, as the
// DOS command interpreter looked first, else along PATH.
std::optional<std::string> find_remote_batch(HostState& hs) {
  dos::Fs& fs = *hs.machine->fs;
  if (fs.file_size(kRemoteBatch) >= 0) {
    if (auto path = fs.host_path(kRemoteBatch)) return path;
  }
  return find_on_path(kRemoteBatch);
}

}  // namespace

void dos_shell(HostState& hs) {
  if (caller_level(hs) < hs.settings.shell_level) {
    refuse(hs, "\tInsufficient security to execute a DOS Shell.", 0);
    return;
  }
  if (hs.session.local_mode != 0) {
    local_dos_shell(hs);
    return;
  }
  if (hs.port == nullptr) return;
  port_wait_sent(hs, *hs.port);
  if (hs.session.connect_baud == 0) {
    refuse(hs, "\tBaud rate error! Currently set to zero!.", 1);
    return;
  }
  const std::optional<std::string> script = find_remote_batch(hs);
  if (!script) {
    refuse(hs, "\tCould not find CVREMOTE.BAT", 0);
    return;
  }
  // A shell of the superuser's on the line would answer to nothing but the
  // host's own logon: whatever the script asks, as root it asks nobody.
  if (hs.machine->superuser()) {
    refuse(hs, "\tSorry! No DOS Shell while the host runs as root.", 1);
    return;
  }

  const std::string port = std::to_string(hs.settings.com_port);
  const std::string speed = std::to_string(hs.session.connect_baud);
  BoundedText<84>& line = hs.lines[kBatchLine];
  (void)line.assign(fmt::format("{} {} {}", kRemoteBatch, port, speed));  // 32 characters at most
  console_print(hs, line.view());
  console_print(hs, "\n");

  ProcessSpec launch;
  launch.argv = {kShell, *script, port, speed};
  launch.terminal = ProgramTerminal::kShell;
  dos::Fs& fs = *hs.machine->fs;
  std::string err = "Path not found";
  const std::int64_t started = hs.machine->clock->monotonic_ms();
  call_record(hs, "shell-start");
  if (auto dir = fs.host_path(fs.current_dir())) {
    launch.cwd = *dir;
    if (run_line_program(hs, launch, &err) >= 0) err.clear();
  }
  call_record(hs, "shell-end" + record_field("seconds", (hs.machine->clock->monotonic_ms() - started) / 1000) +
                      (err.empty() ? std::string() : record_field("error", err)));
  if (!err.empty()) console_print(hs, fmt::format("DOS error! {}\n", err));
  // Here DOS was given "CTTY CON", to take its console back from the
  // serial line whatever the batch file left behind. A program on a
  // terminal of its own leaves the host's console alone: nothing to undo.
}
