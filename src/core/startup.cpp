#include "core/startup.h"

#include <string>

#include "config/config_read.h"
#include "core/startup_line.h"
#include "core/tables.h"
#include "screen/waiting_screen.h"
#include "log/merge.h"
#include "dos/dosfs.h"
#include "machine/machine.h"
#include "screen/screen.h"
#include "services/operator_chat.h"
#include "services/shells.h"
#include "state/abort_message.h"
#include "state/console_print.h"

namespace {

// Step 6: the values every field has before the configuration is read.
void set_startup_values(HostState& hs) {
  hs.operator_keys.chat = operator_chat;
  hs.operator_keys.shell = local_dos_shell;
  hs.boot_level = 11;
  hs.call_event_defined = 0;
  hs.carrier_present = 0;
  hs.carrier_watch = 0;
  hs.chdir_level = 11;
  hs.chat_enabled = 1;
  hs.default_access_level = -1;
  hs.event_mode = 0;
  hs.expert_mode = 0;
  hs.fax_modem = 0;
  hs.hangup_defined = 0;
  hs.isdn = 0;
  hs.baud_locked = 0;
  hs.log_mode = 0;
  hs.access_count = -1;
  hs.user_count = 0;
  hs.overwrite_level = 11;
  hs.protocol_count = -1;
  hs.shell_level = 11;
  hs.sysop_level = 11;
  hs.upload_level = 0;
  hs.view_level = 0;
  hs.download_level = 0;
  hs.private_level = 0;
  hs.public_level = 0;
  hs.upload_dir.clear();
  hs.personal_root.clear();
  hs.tx_prime = 1;
  hs.call_event_count = 0;
  hs.call_debug = 0;
  hs.warm_boot_requested = 0;
}

}  // namespace

bool startup(HostState& hs, StartupOutcome* out, StartupCheck* check) {
  dos::Fs& fs = *hs.machine->fs;
  *out = StartupOutcome{};

  // Steps 1 to 3: the screen, attributes and the banner; the fixed buffers
  // live in the record.
  screen_init(hs);
  hs.local_mode = 0;
  hs.text_attr = hs.frame_attr = hs.title_attr = screen_attribute(7, 0);
  screen_clear(hs);
  screen_cursor(hs, 0);
  screen_center_text(hs, 7, 1, 80, hs.text_attr, " Corvalen Plus - V1.11 ");
  screen_center_text(hs, 16, 1, 80, hs.text_attr, "Initializing...");
  hs.upload_dir_level = 0;
  hs.upload_dir_set = 0;
  hs.personal_level = 10;
  hs.in_personal_dir = 0;

  // Step 4; a failure has written its own message.
  if (tables_prepare(hs, 1) != 0) out->error = true;

  // Step 5.
  hs.modem_init.clear();
  hs.modem_hangup.clear();
  hs.modem_reset.clear();
  hs.boot_dir.clear();
  hs.startup_dir.clear();
  hs.response.clear();

  // Step 6.
  set_startup_values(hs);

  // Step 7: the boot directory, where the configuration, log and mail live.
  std::string boot = fs.current_dir();
  hs.boot_drive = static_cast<std::int16_t>(fs.current_drive());
  if (boot.size() > 62 || !hs.boot_dir.assign(boot)) set_first_error(hs, out->error, "Boot-Up path too long\n");

  // Step 8.
  if (!out->error) {
    hs.irq_vector = 0;
    if (config_read(hs, 1, check != nullptr ? &check->config : nullptr) != 0) {
      out->error = true;  // the reader has stored and printed its message
    }
  }

  // Step 9, whatever the error flag says: a temporary log left by an earlier
  // run goes into the log; a check only notes it.
  if (check == nullptr) {
    log_startup_merge(hs);
  } else {
    check->leftover_log = log_leftover(hs);
  }

  // Step 10.
  if (hs.debug == 1) console_print(hs, "Debug ON\n");

  // Step 11.
  if (out->error) return false;
  return true;
}

bool startup_line(HostState& hs, StartupOutcome* out) {
  // Steps 12 to 19.
  LineStartup line = startup_open_line(hs, &out->error);
  out->port_open = hs.port != nullptr;
  if (line == LineStartup::kShutDown) return false;
  out->end_requested = line == LineStartup::kEndRequested;
  if (hs.debug == 0) screen_clear(hs);
  // Step 20.
  waiting_screen(hs);
  hs.response.clear();
  return true;
}

void shutdown(HostState& hs, const StartupOutcome& outcome) {
  dos::Fs& fs = *hs.machine->fs;
  if (outcome.port_open) shutdown_close_line(hs);
  if (hs.debug == 0) screen_clear(hs);
  if (outcome.error) {
    console_print(hs, "\n\n\nCorvalen Execution Aborted!\n\n");
    console_print(hs, hs.abort_message.view());
    console_print(hs, "\n\n");
  }
  fs.select_drive(hs.boot_drive);
  fs.change_dir(hs.boot_dir.view());
  screen_cursor(hs, 1);
}
