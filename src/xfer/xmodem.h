#pragma once
// The XModem engine: XModem with an 8-bit checksum, XModem-CRC and 1K-XModem,
// both directions. It knows nothing of the host and does no waiting: the
// bytes that came, the time, a lost carrier and a request to end go in;
// bytes for the line, reports for the status window and the time of its
// next time-out come out. The file is a stream the caller opens and closes.
// A driver takes what has arrived, waits for more or for the deadline, and
// carries out what the engine gave.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace xfer {

// Control characters on the line.
inline constexpr std::uint8_t kSoh = 0x01;  // header of a 128-byte block
inline constexpr std::uint8_t kStx = 0x02;  // header of a 1024-byte block
inline constexpr std::uint8_t kEot = 0x04;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kBs = 0x08;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kCan = 0x18;
inline constexpr std::uint8_t kCrcRequest = 'C';
inline constexpr std::uint8_t kPad = 0x1A;  // fills the last block

// The file side. The caller opens the stream before the transfer and closes
// it afterwards.
class TransferInput {
 public:
  virtual ~TransferInput() = default;
  // Up to n bytes; fewer only at the end of the file or on an error.
  virtual std::size_t read(std::uint8_t* buf, std::size_t n) = 0;
  // True once a read has failed (as opposed to reaching the end).
  virtual bool read_error() const = 0;
};

class TransferOutput {
 public:
  virtual ~TransferOutput() = default;
  // Returns how many bytes were written; fewer than n is a write error.
  virtual std::size_t write(const std::uint8_t* buf, std::size_t n) = 0;
  // Everything written so far goes to the system; false when it did not all
  // go. The receiver calls it before it acknowledges the end of the file.
  virtual bool finish() { return true; }
};

// The result of a transfer and the index of its message. Several codes also
// arise as passing reports while a block is retried. Codes 1 and 2 (missing
// line functions) no longer arise; they keep their places, since a code is
// the index of its message.
enum class TransferResult : std::int16_t {
  kSuccessful = 0,
  kNullTransmit = 1,
  kNullReceive = 2,
  kReceiverCancelled = 3,
  kSenderCancelled = 4,
  kUserCancelled = 5,
  kReadError = 6,
  kWriteError = 7,
  kAckTimeout = 8,
  kStartTimeout = 9,
  kHeaderTimeout = 10,
  kDataTimeout = 11,
  kFinalAckTimeout = 12,
  kBadHeaderChar = 13,
  kBlockMismatch = 14,
  kBadCrc = 15,
  kBadChecksum = 16,
  kOutOfSequence = 17,
  kCharacterError = 18,
  kNotOnline = 19,
  kBlockNak = 20,
  kNumberTimeout = 21,
  kComplementTimeout = 22,
  kBodyTimeout = 23,
  kCrcTimeout = 24,
};

inline constexpr int kTransferResultCount = 25;

// The message shown for a result; "" for a code outside the table.
const char* transfer_message(TransferResult code);

// The block being moved, and the counts so far.
struct TransferSession {
  std::int32_t block_count = 0;  // receiver: written; sender: acknowledged
  std::int32_t byte_count = 0;   // receiver: as written; sender: block sizes acknowledged
  std::uint8_t header = kSoh;
  std::uint8_t block_number = 0;
  std::uint8_t block_complement = 0;
  std::array<std::uint8_t, 1025> data{};
  std::uint16_t block_size = 128;
  std::uint8_t checksum = 0;
  std::uint16_t crc = 0;
  std::uint8_t flags = 0;  // kCrcMode
};

inline constexpr std::uint8_t kCrcMode = 0x01;

// One prompt-and-wait step of the receiver: the prompt goes out up to
// `tries` times, each time waiting timeout_ms for one of the accepted
// replies; any other byte costs a try.
struct HandshakeStep {
  std::uint8_t prompt;
  std::int16_t tries;
  std::int32_t timeout_ms;
  std::array<std::uint8_t, 4> accepted;
  std::uint8_t accepted_count;
};

inline constexpr HandshakeStep kCrcStartStep{kCrcRequest, 10, 3000, {kSoh, kStx, kCan, 0}, 3};
inline constexpr HandshakeStep kChecksumStartStep{kNak, 10, 10000, {kSoh, kStx, kCan, 0}, 3};
inline constexpr HandshakeStep kBadBlockStep{kNak, 10, 10000, {kSoh, kStx, kCan, kEot}, 4};
inline constexpr HandshakeStep kGoodBlockStep{kAck, 10, 10000, {kSoh, kStx, kCan, kEot}, 4};

// One line of the status window: a count of -1 leaves the count shown as it
// is; no message (nullptr) leaves the message row empty.
struct TransferReport {
  std::int32_t blocks = -1;
  std::int32_t bytes = -1;
  const char* message = nullptr;
};

// What one input gave out, in order within each list. The driver shows the
// reports and sends the bytes, then calls clear() before the next input.
struct XmodemOutput {
  std::vector<std::uint8_t> to_line;
  std::vector<TransferReport> reports;
  void clear() {
    to_line.clear();
    reports.clear();
  }
};

// Where a transfer stands.
enum class XmodemPhase : std::uint8_t {
  kPurge,        // discarding what comes until the line has been quiet for a second
  kPrompted,     // receiver: a handshake prompt is out, the reply awaited
  kSecondCan,    // receiver: a CAN came in place of a header; a second one cancels
  kNumber,       // receiver: the block's body, byte by byte
  kComplement,
  kData,
  kCrcHigh,
  kCrcLow,
  kChecksum,
  kStart,        // sender: waiting for the receiver's C or NAK
  kAnswer,       // sender: a block is out, its ACK awaited
  kDrain,        // sender: the last block is acknowledged; the line empties before EOT
  kFinalAck,     // sender: EOT is out
  kDone,
};

// One transfer, either direction; lives from xmodem_receive or xmodem_send
// until it is done and is not shared. A driver reads deadline and wait_ms,
// whether the phase is kDrain, done and result; the rest is the engine's.
struct XmodemTransfer {
  bool receiving = true;
  XmodemPhase phase = XmodemPhase::kDone;
  TransferSession s;
  TransferOutput* out_file = nullptr;
  TransferInput* in_file = nullptr;

  // The wait under way: every input restarts it, so the time-outs measure
  // the longest silence, as a peer's own time-outs expect. deadline is -1
  // while nothing is awaited.
  std::int32_t wait_ms = 0;
  std::int64_t deadline = -1;

  // Receiver: the handshake step being prompted, or the one a purge leads to.
  const HandshakeStep* step = &kCrcStartStep;
  std::int16_t tries = 0;       // prompts of the step gone unanswered
  std::uint16_t received = 0;   // data bytes of the block so far
  std::uint8_t expected = 1;
  std::uint8_t previous = 1;

  // Sender.
  std::int16_t requested_size = 128;
  int strays = 0;     // bytes at the start that were no start character
  int cancels = 0;    // CANs in a row
  int attempts = 0;   // sends of the current block beyond the first
  bool last = false;  // the current block is the file's last
  bool sent_any = false;

  bool done = false;
  TransferResult result = TransferResult::kSuccessful;
};

// Starts receiving a file into `file`: whole blocks are written, so the
// sender's 0x1A padding stays at the end of the file.
void xmodem_receive(XmodemTransfer& t, TransferOutput& file, std::int64_t now, XmodemOutput& out);
// Starts sending `file`. A block size of exactly 1024 selects 1K blocks, any
// other value 128-byte blocks.
void xmodem_send(XmodemTransfer& t, std::int16_t block_size, TransferInput& file, std::int64_t now,
                 XmodemOutput& out);

// How many bytes the transfer takes now at most before they could end it:
// the rest of a block's body, everything while it purges, otherwise one;
// none while it waits for the line to drain or once it is done. A driver
// that takes bytes from a ring takes no more, so that what follows a
// transfer stays in the ring for whoever reads next.
std::size_t xmodem_wanted(const XmodemTransfer& t);

// Bytes that came, in order, before the deadline. Returns how many were
// taken: it stops when the transfer is done or waits for the line to drain.
std::size_t xmodem_bytes(XmodemTransfer& t, const std::uint8_t* bytes, std::size_t n, std::int64_t now,
                         XmodemOutput& out);
// A byte that came with a receive error. Returns whether it was taken.
bool xmodem_error_byte(XmodemTransfer& t, std::uint8_t byte, std::int64_t now, XmodemOutput& out);
// The time: once it has reached the deadline, the wait under way is over.
void xmodem_tick(XmodemTransfer& t, std::int64_t now, XmodemOutput& out);
// Sender, in kDrain: every byte it gave out has left the line; EOT follows.
void xmodem_sent(XmodemTransfer& t, std::int64_t now, XmodemOutput& out);
// The line is gone: "Modem is not online", and nothing more goes out.
void xmodem_carrier_lost(XmodemTransfer& t, XmodemOutput& out);
// The host is told to end: the cancel sequence, "User cancelled the
// transfer".
void xmodem_told_to_end(XmodemTransfer& t, XmodemOutput& out);

// CAN eight times, then BS eight times (they erase the CANs on a terminal
// screen).
void xmodem_cancel(XmodemOutput& out);

// Shows the code's message with both counts unchanged and returns the code.
TransferResult xmodem_report(TransferResult code, XmodemOutput& out);

// CRC-16/XMODEM: polynomial 0x1021, MSB first, initial 0, no final inversion.
std::uint16_t crc16_update(std::uint16_t crc, std::uint8_t byte);
std::uint16_t crc16_block(std::uint16_t crc, const std::uint8_t* p, std::size_t n);

}  // namespace xfer
