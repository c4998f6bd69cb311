#pragma once
// The XModem engine on the host's serial port: the driver that feeds it
// what arrives in the receive ring, the time, a lost carrier (when the
// carrier is watched) and the request to end, and carries out what it gives
// back (bytes for the line, the status window). Open DOS files are the engine's
// streams. The download and upload commands and the call event's transfers
// use them.

#include <cstdint>

#include "xfer/xmodem.h"

struct HostState;
namespace dos {
class File;
}

// A whole transfer on hs.port, the window showing its reports; its result.
xfer::TransferResult transfer_receive(HostState& hs, xfer::TransferOutput& file);
xfer::TransferResult transfer_send(HostState& hs, std::int16_t block_size, xfer::TransferInput& file);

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
