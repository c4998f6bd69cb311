#include "services/transfer_steps.h"

#include "comm/modem.h"
#include "comm/serial_port.h"
#include "input/caller_io.h"
#include "services/external_protocol.h"
#include "services/file_area.h"
#include "services/menus.h"
#include "services/upload_staging.h"
#include "state/console_print.h"
#include "state/host_state.h"
#include "xfer/xmodem.h"

namespace transfer_steps {

void tell(HostState& hs, std::int16_t bell, std::string_view text) {
  say_newlines(hs, 1, bell);
  say(hs, text);
  say_newlines(hs, 1, 0);
}

void drain(HostState& hs) {
  if (hs.port != nullptr) port_drain_input(hs, *hs.port);
}

bool read_name(HostState& hs, std::string_view prompt, BoundedText<kNameChars>& name) {
  // A response of more than two characters already holds the name from index 2 on, so nothing is
  // asked.
  if (hs.response.size() > 2) {
    command_argument(hs.response, name, 2, kNameChars);
    return true;
  }
  say_newlines(hs, 2, 0);
  say(hs, prompt);
  std::int16_t r = read_line(hs, kNameChars, name, kEchoChars, 60000);
  say_newlines(hs, 1, 0);
  return r == 0;
}

const ExternalProtocol& protocol_of(const HostState& hs, int choice) {
  return hs.tables.protocols[static_cast<std::size_t>(choice - 3)];
}

bool have_connect_speed(HostState& hs) {
  if (hs.session.connect_baud != 0 || hs.session.local_mode != 0) return true;
  say_newlines(hs, 1, 1);
  say(hs, "\tBaud rate error! Currently set to zero!.");
  say_newlines(hs, 2, 0);
  press_enter_unless_expert(hs, 60000);
  return false;
}

std::optional<int> run_external_transfer(HostState& hs, std::string_view batch, std::string_view name,
                                         const ExternalTexts& texts, UploadStaging* staging) {
  if (!have_connect_speed(hs)) return std::nullopt;
  ExternalCommand command = external_command(hs, batch, name);

  say_newlines(hs, 2, 0);
  console_print(hs, texts.ready);
  if (hs.session.local_mode == 0) modem_send(hs, texts.ready, 1000);
  console_print(hs, texts.route);
  if (hs.session.local_mode != 0) {
    console_print(hs, command.text + "\n");
    return std::nullopt;
  }
  modem_send(hs, texts.route, 1000);
  console_print(hs, texts.start);
  console_print(hs, "\n" + command.text + "\n");
  modem_send(hs, texts.start, 1000);
  if (staging != nullptr) stage_external_upload(hs, *staging, command);
  return run_external_command(hs, command);
}

void stop_sender(HostState& hs) {
  if (hs.port == nullptr) return;
  xfer::XmodemOutput out;
  xfer::xmodem_cancel(out);
  // The cancel and what the sender still sends are the protocol's bytes.
  port_set_transparent(hs, *hs.port, true);
  port_put_bytes_wait(hs, out.to_line.data(), out.to_line.size());
  port_drain_input(hs, *hs.port);
  port_set_transparent(hs, *hs.port, false);
}

}  // namespace transfer_steps
