#pragma once
// The XModem engine on the host's serial port: the driver that feeds it
// what arrives in the receive ring, the time, a lost carrier (when the
// carrier is watched) and the request to end, and carries out what it gives
// back (bytes for the line, the status window). Open DOS files are the engine's
// streams. The download and upload commands and the call event's transfers
// use them.

#include <cstdint>
#include <string>

#include "xfer/xmodem.h"

struct HostState;
namespace dos {
class File;
}

// A whole transfer on hs.port, the window showing its reports; its result.
xfer::TransferResult transfer_receive(HostState& hs, xfer::TransferOutput& file);
xfer::TransferResult transfer_send(HostState& hs, std::int16_t block_size, xfer::TransferInput& file);

// A file open for binary reading, as the sender's input: read ahead in
// large pieces, handed out a block at a time. A read that fails shows as
// the error once the blocks read before it have been handed out.
class FileTransferInput : public xfer::TransferInput {
 public:
  explicit FileTransferInput(dos::File& file) : file_(file) {}
  std::size_t read(std::uint8_t* buf, std::size_t n) override;
  bool read_error() const override;
  // What the sender took of the file so far: the file itself is read ahead.
  std::int64_t handed_out() const { return handed_out_; }

 private:
  dos::File& file_;
  std::int64_t handed_out_ = 0;
  std::string ahead_;    // read from the file, not yet handed out
  std::size_t used_ = 0;  // of ahead_, handed out
  bool ended_ = false;    // the file gave less than asked: its end, or an error
};

// A file open for binary writing, as the receiver's output. A block the
// file cannot take fails before it is acknowledged: the file's space is set
// aside ahead in large steps, and the blocks within it go to the system in
// large pieces; where no space can be set aside (a full disk, the file size
// limit near, a file system that cannot), each block goes to the system as
// it comes, and the first that does not fit fails.
class FileTransferOutput : public xfer::TransferOutput {
 public:
  explicit FileTransferOutput(dos::File& file);
  std::size_t write(const std::uint8_t* buf, std::size_t n) override;
  // What is held goes to the system, and the space set aside past the end
  // is given back. transfer_receive calls it however the transfer ended, so
  // that what was received stays in the file, before its owner closes it.
  bool finish() override;

 private:
  bool write_held();

  dos::File& file_;
  std::string held_;       // blocks taken, not yet handed to the system
  std::int64_t end_ = 0;   // where the file ends with them
  std::int64_t reserved_ = 0;  // space is set aside up to here
  bool each_block_ = false;    // no more space could be set aside
};
