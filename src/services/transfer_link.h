#pragma once
// How the XModem engine reaches the host: the four callbacks over the serial
// port and the status window, and open DOS files as the engine's streams.
// The download and upload commands and the call event's transfers use them.

#include <cstdint>

#include "xfer/xmodem.h"

struct HostState;
namespace dos {
class File;
}

// port_get_byte_wait with the time-out; the port detects no receive errors.
int transfer_get_byte(HostState& hs, std::int32_t timeout_ms, std::int16_t* error);
// The host offers no way to cancel a transfer from its own side.
int transfer_abort(HostState& hs);

struct TransferLink {
  xfer::SendByteFn send_byte;
  xfer::GetByteFn get_byte;
  xfer::ReportStatusFn report_status;
  xfer::CheckAbortFn check_abort;
  xfer::WaitSentFn wait_sent;
  xfer::SendBlockFn send_block;
  xfer::TakeReadyFn take_ready;
};
// The callbacks on hs.port, reporting through transfer_status.
TransferLink host_transfer_link(HostState& hs);

// A file open for binary reading, as the sender's input.
class FileTransferInput : public xfer::TransferInput {
 public:
  explicit FileTransferInput(dos::File& file) : file_(file) {}
  std::size_t read(std::uint8_t* buf, std::size_t n) override;
  bool read_error() const override;

 private:
  dos::File& file_;
};

// A file open for binary writing, as the receiver's output.
class FileTransferOutput : public xfer::TransferOutput {
 public:
  explicit FileTransferOutput(dos::File& file) : file_(file) {}
  std::size_t write(const std::uint8_t* buf, std::size_t n) override;

 private:
  dos::File& file_;
};
