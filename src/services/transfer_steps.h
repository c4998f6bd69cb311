#pragma once
// Steps the download and upload commands share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bounded_text.h"

struct HostState;
struct ExternalProtocol;
struct UploadStaging;

namespace transfer_steps {

inline constexpr std::int16_t kNameChars = 12;

// A line end (with the bell when asked), the text, a line end.
void tell(HostState& hs, std::int16_t bell, std::string_view text);
// Stray input on the line goes (in a local session too: the port is open).
void drain(HostState& hs);

// The file name from the chained command line, or asked for with the
// prompt. False after a time-out or lost carrier.
bool read_name(HostState& hs, std::string_view prompt, BoundedText<kNameChars>& name);

// The external protocol of a menu number of 3 or more.
const ExternalProtocol& protocol_of(const HostState& hs, int choice);

// "Baud rate error!": external protocols need the connection speed. True
// when the command can go on.
bool have_connect_speed(HostState& hs);

// What an external transfer shows before its batch file runs.
struct ExternalTexts {
  std::string ready;  // "Ready to send ..." / "Ready to receive ..."
  std::string route;  // " out COM.. via" / " from COM.. using" line
  std::string_view start;  // "Start your Download" / "Start your Upload" line
};

// Runs the protocol's batch file (download or upload) for the file after
// the texts: its exit status as run_external_command gives it (-1 when it
// could not run); nothing when the command ends without its outcome (no
// connection speed, or a local session, where nothing runs). An upload's
// program runs in its staging directory, made just before.
std::optional<int> run_external_transfer(HostState& hs, std::string_view batch, std::string_view name,
                                         const ExternalTexts& texts, UploadStaging* staging = nullptr);

// After an upload program that failed: the caller's sender may still be
// sending (a program ended by a signal never told it to stop). It gets the
// cancel the host's own receiver sends when it gives up, and what it still
// sends is drained, so that none of it reaches the next prompt.
void stop_sender(HostState& hs);

}  // namespace transfer_steps
