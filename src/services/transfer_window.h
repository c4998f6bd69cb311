#pragma once
// The transfer status window on the local screen: a double-line box at
// row 5, column 10, 10 rows by 60 columns, with its labels, filled in while
// a transfer runs by transfer_status.

#include <cstdint>
#include <string_view>

struct HostState;

enum class TransferDirection { kDownload, kUpload };

// The window with its three labels; `receiving` says whether the host takes
// the blocks in (Rcvd) or gives them out (Sent).
void open_transfer_status_window(HostState& hs, bool receiving);

// Tells the caller the transfer is ready to begin and opens the window with
// its labels and the caller's name; the caller puts the title.
void open_transfer_window(HostState& hs, std::string_view ready_text, TransferDirection direction);

// The engine's progress in the open window: blocks at row 3, bytes at row 4
// and the message at row 6, column 18 of the window; a count below 0 leaves
// its figure as it is, no message leaves the message row empty.
void transfer_status(HostState& hs, std::int32_t blocks, std::int32_t bytes, const char* message);
