#pragma once
// What the receiver and the sender share inside the engine.

#include "xfer/xmodem.h"

namespace xfer {

// A fresh transfer in its first phase, the purge, with the counts at zero
// shown in the window.
void transfer_begin(XmodemTransfer& t, bool receiving, XmodemOutput& out);
// The next wait is ms long; the input being handled starts it.
void await(XmodemTransfer& t, XmodemPhase phase, std::int32_t ms);
// The block's CRC or checksum, as the mode has it, into s.crc or
// s.checksum (the other 0): what the sender sends after the data and the
// receiver compares with what came.
void block_trailer(TransferSession& s);
// Reports the result and ends the transfer.
void finish(XmodemTransfer& t, TransferResult code, XmodemOutput& out);
// The cancel sequence, then finish.
void cancel_and_finish(XmodemTransfer& t, TransferResult code, XmodemOutput& out);

// Each direction's handling of one byte (error: it came with a receive
// error) and of a wait that ran out.
void receiver_byte(XmodemTransfer& t, std::uint8_t byte, bool error, XmodemOutput& out);
void receiver_timeout(XmodemTransfer& t, XmodemOutput& out);
// A run of a block's data, in kData; how many bytes it took.
std::size_t receiver_data(XmodemTransfer& t, const std::uint8_t* bytes, std::size_t n);
void sender_byte(XmodemTransfer& t, std::uint8_t byte, bool error, XmodemOutput& out);
void sender_timeout(XmodemTransfer& t, XmodemOutput& out);
void sender_drained(XmodemTransfer& t, XmodemOutput& out);

// The receiver's handshake: the step's first prompt, and the next one after
// a try went unanswered (or after the last try, kHeaderTimeout).
void handshake_begin(XmodemTransfer& t, const HandshakeStep& step, XmodemOutput& out);
void handshake_next_try(XmodemTransfer& t, XmodemOutput& out);
// Whether the byte is one of the step's accepted replies.
bool handshake_accepts(const HandshakeStep& step, std::uint8_t byte);

inline constexpr std::int32_t kPurgeQuietMs = 1000;

}  // namespace xfer
