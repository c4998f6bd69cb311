#pragma once
// The texts of the activity log. A block opens with an empty line and its
// logon or call event line, holds the entries of the call, and ends with the
// logoff line; every timestamp ends the line it is on. '\n' is a line end
// (the log is a text file, so it reaches the disk as CR LF).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "machine/clock.h"

// Why a block ended. Any other value writes "Unknown logoff".
enum LogoffReason : std::int16_t {
  kLogoffNormal = 0,          // the goodbye command
  kLogoffAbnormal = 1,        // the line was lost
  kLogoffAsleep = 2,          // the command prompt timed out
  kLogoffEventConcluded = 3,  // a call event ended
  kLogoffNoEntry = 4,         // a logon failed after its logon line: no logoff line
  kLogoffWarmBoot = 6,        // the warm-boot command
  kLogoffQuit = 7,            // the QUIT command, or the host told to end at a prompt
};

// "\n%s %s on locally on %s\n" or "\n%s %s on at %ld on %s\n".
std::string logon_entry(std::string_view first, std::string_view last, bool local,
                        std::int32_t connect_baud, const WallTime& now);
// "\nExecuting Call Event #%d on %s\n"; index counted from 0, shown from 1.
std::string event_start_entry(int index, const WallTime& now);
// "\t<text> on %s\n", or nothing for kLogoffNoEntry.
std::optional<std::string> logoff_entry(LogoffReason reason, const WallTime& now);

// The entries the commands and the call event write into a block.
enum class LogEntry {
  kNoSuchUser,
  kPasswordFailure,
  kTypeAttempted,
  kDownloadSuccessful,
  kDownloadFailed,
  kDownloadUsing,
  kDownloadAttempted,
  kUploadSuccessful,
  kUploadFailed,
  kUploadUsing,
  kUploadAttempted,
  kUploadRefused,  // a file an external upload program left that the host did not take
  kUploadProgramFailed,  // an external upload program that failed: nothing of it was taken
  kConnectFailure,
  kLogonFailure,
  kSourceUnopened,
  kDestinationUnopened,
  kNotFound,
  kEventUploadFailed,
  kEventDownloadFailed,
};

// A tab, the entry's text with each "%s" replaced by the next value (taken
// as it is, never read as a format), and a line end unless the entry is one
// of the "attempted." ones, which the next entry continues on the same line.
std::string log_entry(LogEntry entry, std::initializer_list<std::string_view> values = {});
