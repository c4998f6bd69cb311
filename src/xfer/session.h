#pragma once
// What the receiver and the sender share inside the engine.

#include "xfer/xmodem.h"

namespace xfer {

// Fills the session's callbacks, with the defaults for the optional ones.
// kNullTransmit or kNullReceive (reported) when a required one is missing.
TransferResult session_begin(TransferSession& s, SendByteFn send_byte, GetByteFn get_byte,
                             ReportStatusFn report_status, CheckAbortFn check_abort);

// Reads bytes (1000 ms each) until the line has been quiet for a second.
void xmodem_purge(TransferSession& s);

}  // namespace xfer
