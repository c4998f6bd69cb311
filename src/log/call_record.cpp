/*
 * Puts a call's events, transfers and end into the record that the machine's line keeps, and does
 * nothing when there is no line. A transfer becomes one line of text that goes out through
 * call_record, so a local session leaves none; the end of a call is passed on without that test.
 */
#include "log/call_record.h"

#include <string>

#include "base/record_fields.h"
#include "log/entries.h"
#include "machine/clock.h"
#include "machine/line.h"
#include "machine/machine.h"
#include "state/host_state.h"

namespace {

Line* record_line(HostState& hs) { return hs.machine != nullptr ? hs.machine->line : nullptr; }

// The configured name has its blanks around it; the record wants the word.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // The view still points into the argument's text, and is empty when that was all blanks.
  return s;
}

}  // namespace

void call_record(HostState& hs, std::string_view event) {
  Line* line = record_line(hs);
  if (line != nullptr && hs.session.local_mode == 0) line->record(event);
}

void call_record_end(HostState& hs, std::int16_t reason) {
  // A local session's end finds no call of the host's on the line.
  if (Line* line = record_line(hs)) line->record_end(call_end_reason(reason));
}

// Returns views of string literals, so they stay valid after the call.
std::string_view call_end_reason(std::int16_t reason) {
  switch (reason) {
    case kLogoffNormal: return "off normally";
    case kLogoffAbnormal: return "off abnormally";
    case kLogoffAsleep: return "fell asleep";
    case kLogoffEventConcluded: return "event concluded";
    case kLogoffWarmBoot: return "warm boot";
    case kLogoffQuit: return "quit";
    case -1: return "no logon";
    default: return "unknown";
  }
}

void call_record_transfer(HostState& hs, const TransferRecord& t) {
  // Tested here as well as in call_record, because the clock is read before that call.
  if (hs.machine == nullptr) return;
  std::string line(t.direction);
  line += record_field("file", t.file);
  line += record_field("protocol", trimmed(t.protocol));
  line += record_field("bytes", t.bytes);
  // started_ms has to come from this same clock: 5000 at the start and 65000 now give 60.
  line += record_field("seconds", (hs.machine->clock->monotonic_ms() - t.started_ms) / 1000);
  line += record_field("outcome", t.outcome);
  call_record(hs, line);
}
