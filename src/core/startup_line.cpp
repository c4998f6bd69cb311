#include "core/startup_line.h"

#include <fmt/format.h>

#include <string>

#include "base/dos_text.h"
#include "comm/modem.h"
#include "comm/serial_port.h"
#include "comm/timers.h"
#include "dos/dosfs.h"
#include "machine/machine.h"
#include "state/abort_message.h"
#include "state/console_print.h"
#include "state/host_state.h"

namespace {

enum class Pace { kNormal, kPaced };

// One series of up to three attempts; true on the first "OK".
bool modem_attempts(HostState& hs, std::string_view command, Pace pace, std::string_view label) {
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (pace == Pace::kPaced) {
      modem_send_paced(hs, command);
    } else {
      modem_send(hs, command, 1000);
    }
    delay_ms(hs, 1000);
    modem_read_response(hs, 5000);
    if (hs.settings.debug == 1)
      console_print(hs, fmt::format("{}{}\tResponse:{}\r\n", label, attempt, hs.response.view()));
    if (hs.response.view().find("OK") != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

LineStartup startup_open_line(HostState& hs, bool* error) {
  // No IRQ configured: the port's usual one.
  if (hs.settings.irq_vector == 0) hs.settings.irq_vector = port_default_vector(hs.settings.com_port);

  hs.port = port_open(hs, port_base_of(hs.settings.com_port), hs.settings.irq_vector);
  if (hs.port == nullptr) set_first_error(hs, *error, "Insufficient memory to create port buffers\r\n");

  // A fax/modem's port is left as found and its modem untouched.
  if (hs.settings.fax_modem == 0 && !*error) port_configure(hs, *hs.port, hs.settings.baud_rate, 'N', 8, 1);
  if (hs.settings.debug == 1 && hs.port != nullptr) console_print(hs, port_describe(*hs.port) + "\r\n");
  if (hs.settings.fax_modem == 0) {
    if (!*error && !hs.settings.modem_reset.empty()) {
      if (!modem_attempts(hs, hs.settings.modem_reset.view(), Pace::kNormal, "Reset attempt #"))
        set_first_error(hs, *error, "Error in modem reset command string\r\n");
    }
    if (!*error && hs.settings.isdn != 1) {
      // A modem too slow for a command sent at line speed gets it typed.
      if (!modem_attempts(hs, hs.settings.modem_init.view(), Pace::kNormal, "Init. attempt #") &&
          !modem_attempts(hs, hs.settings.modem_init.view(), Pace::kPaced, "Init. attempt #S"))
        set_first_error(hs, *error, "Error in modem init command string\r\n");
    }
  }

  if (!*error) startup_enter_upload_dir(hs, error);
  if (*error) return LineStartup::kShutDown;

  LineStartup result = startup_enter_start_dir(hs, error) ? LineStartup::kReady : LineStartup::kEndRequested;

  if (hs.settings.baud_locked == 1) hs.session.connect_baud = hs.settings.baud_rate;

  // The caller clears the screen when debug is off.
  if (hs.settings.debug == 1) {
    if (hs.settings.baud_locked == 1)
      console_print(hs, fmt::format("Baud rate locked at {}\r\n", hs.settings.baud_rate));
    if (hs.settings.isdn == 1) console_print(hs, "ISDN mode enabled\r\n");
  }
  return result;
}

bool startup_enter_upload_dir(HostState& hs, bool* error) {
  if (hs.settings.upload_dir_set != 1 || hs.machine->fs->change_dir(hs.settings.upload_dir.view())) return true;
  set_first_error(hs, *error, "Error accessing Default Upload directory!");
  return false;
}

bool startup_enter_start_dir(HostState& hs, bool* error) {
  dos::Fs& fs = *hs.machine->fs;
  if (!fs.change_dir(hs.settings.startup_dir.view())) {
    set_first_error(hs, *error, "Error accessing Start-up directory!");
    return false;
  }
  int letter = ascii_upper(hs.settings.startup_dir[0]);
  int drive = letter >= 'A' && letter <= 'Z' ? letter - 'A' : fs.current_drive();
  hs.start_drive = static_cast<std::int16_t>(drive);
  fs.select_drive(drive);
  return true;
}

void shutdown_close_line(HostState& hs) {
  if (hs.port != nullptr) port_close(hs);
}
