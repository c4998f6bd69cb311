/*
 * Turns logon, logoff and entry codes into the activity log's lines, returning strings and
 * touching no file. Two constant tables pair codes with their wording and are searched from end to
 * end, so the order of their rows has no effect while no code appears twice. The functions share
 * no state, and the time comes from the caller.
 */
#include "log/entries.h"

#include <fmt/format.h>

#include "log/timestamp.h"

namespace {

struct LogoffForm {
  LogoffReason reason;
  const char* text;  // followed by " on " and the timestamp
};

constexpr LogoffForm kLogoffForms[] = {
    {kLogoffNormal, "Off normally"},
    {kLogoffAbnormal, "Off abnormally"},
    {kLogoffAsleep, "Fell asleep"},
    {kLogoffEventConcluded, "Event concluded"},
    {kLogoffWarmBoot, "Warm Boot executed"},
    {kLogoffQuit, "Corvalen execution stopped via QUIT"},
};

struct EntryForm {
  LogEntry entry;
  const char* format;
  bool line_end;
};

constexpr EntryForm kEntryForms[] = {
    {LogEntry::kNoSuchUser, "No such user account!", true},
    {LogEntry::kPasswordFailure, "Password failure!", true},
    {LogEntry::kTypeAttempted, "Type (view) of %s attempted.", false},
    {LogEntry::kDownloadSuccessful, "Download of %s successful", true},
    {LogEntry::kDownloadFailed, "Download of %s failed", true},
    {LogEntry::kDownloadUsing, "Download of %s using%s", true},
    {LogEntry::kDownloadAttempted, "Download of %s attempted.", false},
    {LogEntry::kUploadSuccessful, "Upload of %s successful", true},
    {LogEntry::kUploadFailed, "Upload of %s failed", true},
    {LogEntry::kUploadUsing, "Upload of %s using%s", true},
    {LogEntry::kUploadAttempted, "Upload of %s attempted.", false},
    {LogEntry::kUploadRefused, "Upload of %s refused", true},
    {LogEntry::kUploadProgramFailed, "Upload of %s failed!", true},
    {LogEntry::kConnectFailure, "Connect failure!", true},
    {LogEntry::kLogonFailure, "Logon failure!", true},
    {LogEntry::kSourceUnopened, "Unable to open source file %s", true},
    {LogEntry::kDestinationUnopened, "Unable to open destination file %s", true},
    {LogEntry::kNotFound, "%s not found", true},
    {LogEntry::kEventUploadFailed, "Upload of %s failed!", true},
    {LogEntry::kEventDownloadFailed, "Download of %s failed!", true},
};

}  // namespace

std::string logon_entry(std::string_view first, std::string_view last, bool local,
                        std::int32_t connect_baud, const WallTime& now) {
  if (local) return fmt::format("\n{} {} on locally on {}\n", first, last, timestamp_text(now));
  return fmt::format("\n{} {} on at {} on {}\n", first, last, connect_baud, timestamp_text(now));
}

std::string event_start_entry(int index, const WallTime& now) {
  return fmt::format("\nExecuting Call Event #{} on {}\n", index + 1, timestamp_text(now));
}

std::optional<std::string> logoff_entry(LogoffReason reason, const WallTime& now) {
  // Tested before the table is searched: this reason has no row there and would otherwise come out
  // as an unknown logoff.
  if (reason == kLogoffNoEntry) return std::nullopt;
  // Stays for a value without a row: 5 gives a tab, then "Unknown logoff on " and the timestamp.
  const char* text = "Unknown logoff";
  for (const LogoffForm& f : kLogoffForms) {
    if (f.reason == reason) text = f.text;
  }
  return fmt::format("\t{} on {}\n", text, timestamp_text(now));
}

std::string log_entry(LogEntry entry, std::initializer_list<std::string_view> values) {
  const EntryForm* form = nullptr;
  for (const EntryForm& f : kEntryForms) {
    if (f.entry == entry) form = &f;
  }
  // An entry without a row gives an empty string, without even the tab.
  if (form == nullptr) return {};
  std::string out = "\t";
  const auto* value = values.begin();
  // Only the form is scanned for "%s", so one inside a value stays as typed. "Upload of %s
  // using%s" has no blank before its second place: the values "A.ZIP" and " XModem" give "Upload
  // of A.ZIP using XModem".
  for (std::string_view rest = form->format; !rest.empty();) {
    if (rest.substr(0, 2) == "%s") {
      // A missing value leaves its place empty; surplus values are ignored.
      if (value != values.end()) out.append(*value++);
      rest.remove_prefix(2);
    } else {
      out.push_back(rest.front());
      rest.remove_prefix(1);
    }
  }
  if (form->line_end) out.push_back('\n');
  return out;
}
