#include "platform/modem/call_record.h"

#include <cerrno>
#include <cstring>

std::string format_call_record(const WallTime& t, std::string_view peer, std::string_view what) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  std::string line = stamp;
  line += ' ';
  line += peer;
  line += ' ';
  line += what;
  return line;
}

CallRecord::~CallRecord() {
  if (own_ && f_) std::fclose(f_);
}

bool CallRecord::open(const std::string& path, std::string* err) {
  if (path.empty()) {
    f_ = stderr;
    return true;
  }
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (!f) {
    *err = path + ": " + std::strerror(errno);
    return false;
  }
  // The old file is closed only after the new one has opened, so a failed open leaves the record
  // writing where it did before.
  if (own_ && f_) std::fclose(f_);
  f_ = f;
  own_ = true;
  return true;
}

void CallRecord::note(const WallTime& t, std::string_view peer, std::string_view what) {
  std::FILE* f = f_ ? f_ : stderr;
  std::string line = format_call_record(t, peer, what);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), f);
  std::fflush(f);
}
