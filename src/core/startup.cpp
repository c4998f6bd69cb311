#include "core/startup.h"

#include <string>

#include "config/config_read.h"
#include "core/startup_line.h"
#include "dos/dosfs.h"
#include "log/merge.h"
#include "machine/machine.h"
#include "screen/screen.h"
#include "screen/waiting_screen.h"
#include "services/operator_chat.h"
#include "services/shells.h"
#include "state/abort_message.h"
#include "state/console_print.h"

bool startup(HostState& hs, StartupOutcome* out, StartupCheck* check) {
  dos::Fs& fs = *hs.machine->fs;
  *out = StartupOutcome{};

  // Every setting, table and the session begin at their records' start-up
  // values, whatever the record held before.
  hs.settings = HostSettings{};
  hs.tables = HostTables{};
  hs.session = SessionState{};
  hs.boot_dir.clear();
  hs.response.clear();
  hs.operator_keys.chat = operator_chat;
  hs.operator_keys.shell = local_dos_shell;

  // The screen, attributes and the banner; the fixed buffers live in the
  // record.
  screen_init(hs);
  hs.text_attr = hs.frame_attr = hs.title_attr = screen_attribute(7, 0);
  screen_clear(hs);
  screen_cursor(hs, 0);
  screen_center_text(hs, 7, 1, 80, hs.text_attr, " Corvalen Plus - V1.11 ");
  screen_center_text(hs, 16, 1, 80, hs.text_attr, "Initializing...");

  // The boot directory, where the configuration, the log and the mail live.
  std::string boot = fs.current_dir();
  hs.boot_drive = static_cast<std::int16_t>(fs.current_drive());
  if (boot.size() > 62 || !hs.boot_dir.assign(boot)) set_first_error(hs, out->error, "Boot-Up path too long\n");

  // The configuration; the reader writes its own message on a problem.
  if (!out->error) {
    if (config_read(hs, 1, check != nullptr ? &check->config : nullptr) != 0) {
      out->error = true;  // the reader has stored and printed its message
    }
  }

  // Whatever went wrong before: a temporary log left by an earlier run goes
  // into the log, so no call's block is lost; a check only notes it.
  if (check == nullptr) {
    log_startup_merge(hs);
  } else {
    check->leftover_log = log_leftover(hs);
  }

  if (hs.settings.debug == 1) console_print(hs, "Debug ON\n");

  return !out->error;
}

bool startup_line(HostState& hs, StartupOutcome* out) {
  // The port, its speed, the modem's reset and initialisation with their
  // retries, the upload and start-up directories.
  LineStartup line = startup_open_line(hs, &out->error);
  out->port_open = hs.port != nullptr;
  if (line == LineStartup::kShutDown) return false;
  out->end_requested = line == LineStartup::kEndRequested;
  if (hs.settings.debug == 0) screen_clear(hs);
  // The waiting loop starts on the waiting screen with an empty response.
  waiting_screen(hs);
  hs.response.clear();
  return true;
}

void shutdown(HostState& hs, const StartupOutcome& outcome) {
  dos::Fs& fs = *hs.machine->fs;
  if (outcome.port_open) shutdown_close_line(hs);
  if (hs.settings.debug == 0) screen_clear(hs);
  if (outcome.error) {
    console_print(hs, "\n\n\nCorvalen Execution Aborted!\n\n");
    console_print(hs, hs.abort_message.view());
    console_print(hs, "\n\n");
  }
  fs.select_drive(hs.boot_drive);
  fs.change_dir(hs.boot_dir.view());
  screen_cursor(hs, 1);
}
