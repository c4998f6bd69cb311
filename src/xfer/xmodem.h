#pragma once
// The XModem engine: XModem with an 8-bit checksum, XModem-CRC and 1K-XModem,
// both directions. It knows nothing of the host: it reaches the line only
// through the callbacks of a TransferSession and the file only through a
// stream the caller opens and closes. It never reads a clock; every wait is a
// get_byte call with its own time-out, so the caller's callbacks decide what
// time is (the tests run it on a virtual clock).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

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

// Send one byte; 0 when it went out, non-zero when the line is down.
using SendByteFn = std::function<int(std::uint8_t byte)>;
// Wait up to timeout_ms for one byte; the byte 0..255, or -1 on time-out.
// When error is given, it is set: non-zero means a receive error.
using GetByteFn = std::function<int(std::int32_t timeout_ms, std::int16_t* error)>;
// Progress: a count of -1 leaves the count shown unchanged; message may be
// nullptr (no message) and then the message row is left empty.
using ReportStatusFn =
    std::function<void(std::int32_t blocks, std::int32_t bytes, const char* message)>;
// Non-zero when the local user has cancelled.
using CheckAbortFn = std::function<int()>;
// Optional, for a link that moves whole blocks: sends n bytes as n
// send_byte calls would; 0 when all went out, non-zero when the line is down.
using SendBlockFn = std::function<int(const std::uint8_t* bytes, std::size_t n)>;
// Optional: copies up to max bytes that have already arrived, without
// waiting; how many. They count as received without error, so a link that
// can report receive errors leaves it out.
using TakeReadyFn = std::function<std::size_t(std::uint8_t* out, std::size_t max)>;
// Waits until every byte handed to send_byte has left the line (the sender
// calls it once, after the last block). Optional.
using WaitSentFn = std::function<void()>;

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
};

// The result of a transfer and the index of its message. Several codes also
// arise as passing reports while a block is retried.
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

// The engine's context for one transfer; lives for one xmodem_receive or
// xmodem_send call and is not shared.
struct TransferSession {
  SendByteFn send_byte;
  GetByteFn get_byte;
  ReportStatusFn report_status;
  CheckAbortFn check_abort;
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
  WaitSentFn wait_sent;    // optional
  SendBlockFn send_block;  // optional
  TakeReadyFn take_ready;  // optional
};

inline constexpr std::uint8_t kCrcMode = 0x01;

// One prompt-and-wait step of the receiver.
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

// Receives a file into out. Whole blocks are written, so the sender's 0x1A
// padding stays at the end of the file.
TransferResult xmodem_receive(TransferOutput& out, SendByteFn send_byte, GetByteFn get_byte,
                              ReportStatusFn report_status, CheckAbortFn check_abort,
                              TakeReadyFn take_ready = {});

// Sends the file in. A block size of exactly 1024 selects 1K blocks, any
// other value 128-byte blocks.
TransferResult xmodem_send(std::int16_t block_size, TransferInput& in, SendByteFn send_byte,
                           GetByteFn get_byte, ReportStatusFn report_status,
                           CheckAbortFn check_abort, WaitSentFn wait_sent = {},
                           SendBlockFn send_block = {});

// Sends the step's prompt and waits for one of its accepted replies, up to
// step.tries times. 0 with the reply stored, or a non-zero result (already
// reported).
TransferResult xmodem_handshake(const HandshakeStep& step, std::uint8_t* reply,
                                TransferSession& s);

// CAN eight times, then BS eight times (they erase the CANs on a terminal
// screen). send_byte's results are not checked.
void xmodem_cancel(const SendByteFn& send_byte);

// Shows the code's message with both counts unchanged and returns the code.
TransferResult xmodem_report(TransferResult code, TransferSession& s);

// CRC-16/XMODEM: polynomial 0x1021, MSB first, initial 0, no final inversion.
std::uint16_t crc16_update(std::uint16_t crc, std::uint8_t byte);
std::uint16_t crc16_block(std::uint16_t crc, const std::uint8_t* p, std::size_t n);

}  // namespace xfer
