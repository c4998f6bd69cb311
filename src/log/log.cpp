/*
 * Keeps at most one block of the activity log open, with hs.log.log_file as the shared state: null
 * means no block, and the writers then do nothing. log_open sets it, log_write and append add to
 * it and commit each text, and log_logoff clears it before merging.
 */
#include "log/log.h"

#include "dos/dosfs.h"
#include "log/merge.h"
#include "log/paths.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "state/host_state.h"

namespace {

void close_log(HostState& hs) {
  if (hs.log.log_file == nullptr) return;
  hs.log.log_file->close();
  hs.log.log_file.reset();
}

// Writes and commits while a block is open.
void append(HostState& hs, std::string_view text) {
  if (hs.log.log_file == nullptr) return;
  hs.log.log_file->write(text);
  log_commit(*hs.log.log_file);
}

}  // namespace

namespace log_detail {

WallTime now(HostState& hs) { return hs.machine->clock->local_time(); }

void write_logon(HostState& hs, std::string_view first, std::string_view last, const WallTime& at) {
  append(hs, logon_entry(first, last, hs.session.local_mode != 0, hs.session.connect_baud, at));
}

}  // namespace log_detail

bool logging_on(const HostState& hs) { return hs.settings.log_mode != 0; }

void log_if_on(HostState& hs, LogEntry entry, std::initializer_list<std::string_view> values) {
  if (logging_on(hs)) log_write(hs, log_entry(entry, values));
}

std::int16_t log_commit(dos::File& file) { return file.commit() ? 0 : -1; }

dos::File* log_open(HostState& hs) {
  // A block that never reached its logoff is closed and merged as it is.
  close_log(hs);
  if (log_leftover(hs)) log_merge(hs);
  // Merged text that the log could not take yet must get no entries.
  if (log_temp_is_merged(hs)) return nullptr;
  PathBuffer path;
  boot_dir_path(hs, kTempLogName, &path);
  // A path that did not fit is empty; log_file then stays null, as close_log left it, and the
  // caller gets nullptr.
  if (!path.empty()) hs.log.log_file = hs.machine->fs->open(path.view(), dos::OpenMode::kAppend, dos::FileKind::kText);
  return hs.log.log_file.get();
}

void log_event_start(HostState& hs, int index) {
  // Read before log_open, whose merge can take time, so that the line tells when the event began.
  const WallTime at = log_detail::now(hs);
  if (log_open(hs) == nullptr) return;
  append(hs, event_start_entry(index, at));
}

std::int16_t log_write(HostState& hs, std::string_view text) {
  if (hs.log.log_file == nullptr) return 0;
  const bool written = hs.log.log_file->write(text);
  const std::int16_t committed = log_commit(*hs.log.log_file);
  // The commit is tried even after a failed write, but its success does not hide that failure.
  return written ? committed : -1;
}

void log_logoff(HostState& hs, LogoffReason reason) {
  const WallTime at = log_detail::now(hs);
  if (hs.log.log_file == nullptr) return;
  if (auto entry = logoff_entry(reason, at)) append(hs, *entry);
  // The merge reads and renames the temporary log by its path, so the stream is closed first. A
  // block that gets no logoff line is merged too.
  close_log(hs);
  log_merge(hs);
}
