#include "real/vmodem/call_record.h"

#include <cerrno>
#include <cstring>

std::string format_call_record(const WallTime& t, std::string_view /*door*/, std::string_view peer,
                               std::string_view what) {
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
  if (own_ && f_) std::fclose(f_);
  f_ = f;
  own_ = true;
  return true;
}

void CallRecord::note(const WallTime& t, std::string_view door, std::string_view peer, std::string_view what) {
  std::FILE* f = f_ ? f_ : stderr;
  std::string line = format_call_record(t, door, peer, what);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), f);
  std::fflush(f);
}

void CallRecord::busy(const WallTime& t, std::int64_t now_ms, std::string_view door, std::string_view peer) {
  if (counting_since_ms_ < 0) {
    note(t, door, peer, "busy");
    counting_since_ms_ = now_ms;
    return;
  }
  ++busy_counted_;
  last_busy_peer_.assign(peer);
}

std::int64_t CallRecord::next_wakeup_ms() const {
  return counting_since_ms_ < 0 ? -1 : counting_since_ms_ + kBusyCountMs;
}

void CallRecord::tick(const WallTime& t, std::int64_t now_ms) {
  if (counting_since_ms_ < 0 || now_ms < counting_since_ms_ + kBusyCountMs) return;
  if (busy_counted_ == 0) {
    counting_since_ms_ = -1;
    return;
  }
  write_busy_count(t);
  counting_since_ms_ = now_ms;
}

void CallRecord::flush(const WallTime& t) {
  if (busy_counted_ > 0) write_busy_count(t);
  counting_since_ms_ = -1;
}

void CallRecord::write_busy_count(const WallTime& t) {
  note(t, last_busy_door_, last_busy_peer_,
       "busy: " + std::to_string(busy_counted_) + (busy_counted_ == 1 ? " more caller" : " more callers") +
           " in the last minute");
  busy_counted_ = 0;
}

void CallRecord::call_begins(const WallTime&, std::string_view, std::string_view, std::int64_t) {}
void CallRecord::call_event(const WallTime&, std::string_view) {}
void CallRecord::call_reason(const WallTime&, std::string_view) {}
void CallRecord::call_dropped(const WallTime&, std::string_view, std::int64_t) {}
void CallRecord::host_hung_up(const WallTime&) {}
