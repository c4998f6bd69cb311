#pragma once
// The virtual modem's own record of calls: when, from where, and how each
// ended (answered, busy, abandoned), one line each, on standard error or in
// a file. The host's log has no place for a caller's address.
//
// Busy callers are the exception: a storm of them must not fill the disk.
// The first after a quiet spell gets its line at once; the rest are counted
// and written as one line a minute:
//   1994-03-05 18:02:11 127.0.0.1:40112 busy
//   1994-03-05 18:03:11 127.0.0.1:40977 busy: 523 more callers in the last minute

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "machine/clock.h"

// "1994-03-05 18:02:11 127.0.0.1:40112 answered"
std::string format_call_record(const WallTime& t, std::string_view peer, std::string_view what);

class CallRecord {
 public:
  // How long busy callers are counted before their line is written.
  static constexpr std::int64_t kBusyCountMs = 60000;

  CallRecord() = default;
  ~CallRecord();
  CallRecord(const CallRecord&) = delete;
  CallRecord& operator=(const CallRecord&) = delete;

  // Appends to the file at path; an empty path means standard error.
  bool open(const std::string& path, std::string* err);
  void note(const WallTime& t, std::string_view peer, std::string_view what);

  // A caller told the line is busy, at monotonic time now_ms.
  void busy(const WallTime& t, std::int64_t now_ms, std::string_view peer);
  // When the count of busy callers is due to be written; -1 when not counting.
  std::int64_t next_wakeup_ms() const;
  // Writes the count once its minute is over. After a minute without busy
  // callers the next one is written on its own again.
  void tick(const WallTime& t, std::int64_t now_ms);
  // Writes a count not yet written (the modem is closing).
  void flush(const WallTime& t);

 private:
  void write_busy_count(const WallTime& t);

  std::FILE* f_ = nullptr;
  bool own_ = false;
  std::int64_t counting_since_ms_ = -1;  // -1: the next busy caller is written at once
  std::int64_t busy_counted_ = 0;
  std::string last_busy_peer_;
};
