#pragma once
// The host's events for the line's record of calls (calls.log, which the
// virtual modem keeps): one line each, a word and its fields ("logon
// account=\"JOHN SMITH\" level=5"), which the line stamps with the time, the
// door and the caller's address. Nothing in a local session, nor on a line
// that keeps no record. The record is the line's, not the activity log:
// LOG: does not switch it.

#include <cstdint>
#include <string_view>

struct HostState;

void call_record(HostState& hs, std::string_view event);

// Why the host ends the call, given before it hangs up, so that the
// record's hang-up line carries it: a LogoffReason, or -1 for a session
// that ended at its logon. A line without a call of the host's ignores it.
void call_record_end(HostState& hs, std::int16_t reason);
// "off normally", "off abnormally", "fell asleep", ..., "no logon".
std::string_view call_end_reason(std::int16_t reason);

// A transfer's line: "download file=DATA.ZIP protocol=XModem bytes=1000
// seconds=3 outcome=successful".
struct TransferRecord {
  std::string_view direction;  // "download" or "upload"
  std::string_view file;
  std::string_view protocol;  // "XModem", "1K-XModem", or an external protocol's name
  std::int64_t bytes = 0;
  std::int64_t started_ms = 0;  // when it began, on the monotonic clock
  std::string_view outcome;  // "successful", "failed", or "unknown" (a program's download, not judged)
};
void call_record_transfer(HostState& hs, const TransferRecord& t);
