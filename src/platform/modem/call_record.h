#pragma once
// The virtual modem's own record of calls: when, from where, and how each
// ended (answered, busy, abandoned), one line each, on standard error or in
// a file. The host's log has no place for a caller's address.

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/clock.h"

// "1994-03-05 18:02:11 127.0.0.1:40112 answered"
std::string format_call_record(const WallTime& t, std::string_view peer, std::string_view what);

class CallRecord {
 public:
  CallRecord() = default;
  ~CallRecord();
  CallRecord(const CallRecord&) = delete;
  CallRecord& operator=(const CallRecord&) = delete;

  // Appends to the file at path; an empty path means standard error.
  bool open(const std::string& path, std::string* err);
  void note(const WallTime& t, std::string_view peer, std::string_view what);

 private:
  std::FILE* f_ = nullptr;
  bool own_ = false;
};
