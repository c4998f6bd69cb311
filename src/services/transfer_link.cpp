#include "services/transfer_link.h"

#include <string_view>

#include "comm/serial_port.h"
#include "dos/dosfs.h"
#include "services/transfer_window.h"
#include "state/host_state.h"

int transfer_get_byte(HostState& hs, std::int32_t timeout_ms, std::int16_t* error) {
  if (error != nullptr) *error = 0;
  return port_get_byte_wait(hs, timeout_ms);
}

int transfer_abort(HostState& /*hs*/) { return 0; }

TransferLink host_transfer_link(HostState& hs) {
  TransferLink link;
  link.send_byte = [&hs](std::uint8_t b) { return port_put_byte_wait(hs, b); };
  link.get_byte = [&hs](std::int32_t ms, std::int16_t* error) { return transfer_get_byte(hs, ms, error); };
  link.report_status = [&hs](std::int32_t blocks, std::int32_t bytes, const char* message) {
    transfer_status(hs, blocks, bytes, message);
  };
  link.check_abort = [&hs] { return transfer_abort(hs); };
  link.wait_sent = [&hs] { port_wait_sent(hs, *hs.port); };
  link.send_block = [&hs](const std::uint8_t* bytes, std::size_t n) { return port_put_bytes_wait(hs, bytes, n); };
  link.take_ready = [&hs](std::uint8_t* out, std::size_t max) { return port_take_ready(*hs.port, out, max); };
  return link;
}

std::size_t FileTransferInput::read(std::uint8_t* buf, std::size_t n) { return file_.read(buf, n); }

bool FileTransferInput::read_error() const { return file_.read_error(); }

std::size_t FileTransferOutput::write(const std::uint8_t* buf, std::size_t n) {
  // Each block goes to the system before it is acknowledged: a block the
  // file cannot take (a full disk, the file size limit) fails here, not some
  // blocks later or only at the close, after the sender was told all is well.
  // A failed write is the whole block lost.
  const bool ok = file_.write(std::string_view(reinterpret_cast<const char*>(buf), n)) && file_.flush();
  return ok ? n : 0;
}
