#pragma once
// The activity log of the calls. A block is opened by log_logon or
// log_event_start, grows by log_write and is ended by log_logoff, which puts
// it in front of CORVALEN.LOG. Every entry goes to CORVALEN.TMP and is
// committed at once, so a crash loses at most the entry being written.
// Nothing here is called while logging is off: callers ask logging_on, or
// write an entry with log_if_on.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/bounded_text.h"
#include "base/dos_text.h"
#include "log/entries.h"
#include "machine/clock.h"

struct HostState;
namespace dos {
class File;
}

// Logging is on: the configuration's LOG: asked for the log. While it is off
// no block is opened, written or ended.
bool logging_on(const HostState& hs);
// The entry, written with log_write only while logging is on.
void log_if_on(HostState& hs, LogEntry entry, std::initializer_list<std::string_view> values = {});

// Flushes the stream and makes its size and contents durable: 0, or -1.
std::int16_t log_commit(dos::File& file);

// Closes a block left open, merges a leftover temporary log, then opens
// CORVALEN.TMP for appending into HostState.log.log_file. Gives the stream, or
// nullptr when it cannot be opened (the block is then not logged).
dos::File* log_open(HostState& hs);

// Opens a call event's block; index counted from 0.
void log_event_start(HostState& hs, int index);

// Appends the text unchanged and commits it; 0 when no log is open, -1 when
// the text could not be written.
std::int16_t log_write(HostState& hs, std::string_view text);

// Writes the logoff line for the reason (none for kLogoffNoEntry), closes the
// temporary log and merges it into the log.
void log_logoff(HostState& hs, LogoffReason reason);

namespace log_detail {
WallTime now(HostState& hs);
void write_logon(HostState& hs, std::string_view first, std::string_view last, const WallTime& at);
}  // namespace log_detail

// Opens a caller's block with the logon line. Both names are turned to upper
// case in the caller's own buffers once the log is open.
template <std::size_t A, std::size_t B>
void log_logon(HostState& hs, BoundedText<A>& first, BoundedText<B>& last) {
  const WallTime at = log_detail::now(hs);
  if (log_open(hs) == nullptr) return;
  upper_case(first);
  upper_case(last);
  log_detail::write_logon(hs, first.view(), last.view(), at);
}
