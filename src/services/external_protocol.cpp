/*
 * Prepares an operator's batch file as a program launch and runs it on the caller's line.
 * external_command turns DOS names into host paths and fills in either the launch or the problem;
 * run_external_command starts the program only when problem is empty.
 */
#include "services/external_protocol.h"

#include <fmt/format.h>

#include "base/dos_text.h"
#include "dos/dosfs.h"
#include "machine/machine.h"
#include "services/line_program.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

constexpr const char* kShell = "/bin/sh";

}  // namespace

ExternalCommand external_command(HostState& hs, std::string_view batch, std::string_view name) {
  ExternalCommand c;
  const std::string path = dos_path_join(hs.boot_dir.view(), batch) + ".BAT";
  const std::string port = std::to_string(hs.settings.com_port);
  const std::string speed = std::to_string(hs.session.connect_baud);
  // For display only; what runs is built separately in launch.argv.
  c.text = fmt::format("{} {} {} {}\r", path, port, speed, name);

  dos::Fs& fs = *hs.machine->fs;
  // A negative size means no such batch file, so its host path is not asked for.
  auto script = fs.file_size(path) >= 0 ? fs.host_path(path) : std::nullopt;
  auto dir = fs.host_path(fs.current_dir());
  if (!script) {
    c.problem = "File not found";
  } else if (!dir) {
    c.problem = "Path not found";
  } else {
    c.launch.argv = {kShell, *script, port, speed, std::string(name)};
    c.launch.cwd = *dir;
    if (auto file = fs.host_path(name)) c.launch.env.push_back("CORVALEN_FILE=" + *file);
  }
  return c;
}

int run_external_command(HostState& hs, const ExternalCommand& command) {
  std::string err = command.problem;
  if (err.empty()) {
    const int status = run_line_program(hs, command.launch, &err);
    // A nonzero exit status is still returned as a run; only a negative one reaches the error
    // message.
    if (status >= 0) return status;
  }
  console_print(hs, fmt::format("DOS error! {}\n", err));
  return -1;
}
