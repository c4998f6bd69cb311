// The result codes' messages, and the one way results are shown.

#include "xfer/xmodem.h"

namespace xfer {

namespace {

// Indexed by code. The "line" texts name the place in the block body where
// the wait ran out, as the host always showed them.
constexpr std::array<const char*, kTransferResultCount> kMessages = {
    "Transmission Successful",
    "NULL Transmit function pointer",
    "NULL Receive function pointer",
    "Receiver cancelled the transfer",
    "Sender cancelled the transfer",
    "User cancelled the transfer",
    "Error reading the file",
    "Error writing the file",
    "Timed out waiting for data pack ACK",
    "Timed out waiting for initial NAK",
    "Timed out waiting for SOH",
    "Timed out waiting for data",
    "Timed out waiting for final ACK",
    "Invalid char waiting for SOH",
    "Block mismatch in packet header",
    "CRC is incorrect",
    "Checksum is incorrect",
    "Block out of sequence",
    "Received character error",
    "Modem is not online",
    "Block NAK Received",
    "Timed out waiting for data - line 432",
    "Timed out waiting for data - line 444",
    "Timed out waiting for data - line 469",
    "Timed out waiting for data - line 487",
};

}  // namespace

const char* transfer_message(TransferResult code) {
  const int i = static_cast<int>(code);
  if (i < 0 || i >= kTransferResultCount) return "";
  return kMessages[static_cast<std::size_t>(i)];
}

TransferResult xmodem_report(TransferResult code, XmodemOutput& out) {
  out.reports.push_back({-1, -1, transfer_message(code)});
  return code;
}

}  // namespace xfer
