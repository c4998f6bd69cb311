/*
 * Writes the record of calls, to a file opened for appending or to standard error. A served call
 * goes from call_begins over call_dropped to its hangup line, which may wait after the drop for a
 * reason or for host_hung_up. Busy and throttled attempts are kept apart from that: the first is
 * written at once, later ones are counted, and tick writes the count when a window of kCountMs
 * ends. flush writes out whatever is still pending.
 */
#include "real/vmodem/call_record.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/record_fields.h"

namespace {

// One field of the line's prefix: no blank inside, never empty.
void append_word(std::string& line, std::string_view word) {
  if (word.empty()) word = "-";
  // Blanks separate the fields, so "a b" becomes "a_b". The cast keeps bytes from 0x80 up, which
  // as negative chars would count as below a blank.
  for (char c : word) line += static_cast<unsigned char>(c) <= ' ' || c == 0x7F ? '_' : c;
}

}  // namespace

std::string format_call_record(const WallTime& t, std::string_view door, std::string_view peer,
                               std::string_view what) {
  // The sign is printed apart from the size, since half an hour west would lose it in a division
  // to 0 hours. An offset of -12600 s gives 210 minutes and so "-03:30".
  const int offset_min = std::abs(t.utc_offset_s) / 60;
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.utc_offset_s < 0 ? '-' : '+', offset_min / 60, offset_min % 60);
  std::string line = stamp;
  line += ' ';
  append_word(line, door);
  line += ' ';
  append_word(line, peer);
  line += ' ';
  line += what;
  return line;
}

CallRecord::~CallRecord() {
  if (own_ && f_) std::fclose(f_);
}

bool CallRecord::open(const std::string& path, std::string* err) {
  std::FILE* f = stderr;
  if (!path.empty()) {
    f = std::fopen(path.c_str(), "a");
    if (!f) {
      *err = path + ": " + std::strerror(errno);
      return false;
    }
  }
  // The old file is closed only after the new one has opened, so a failed open leaves the record
  // going where it went. Standard error is never owned and so never closed.
  if (own_ && f_) std::fclose(f_);
  f_ = f;
  own_ = !path.empty();
  return true;
}

void CallRecord::note(const WallTime& t, std::string_view door, std::string_view peer, std::string_view what) {
  std::FILE* f = f_ ? f_ : stderr;
  std::string line = format_call_record(t, door, peer, what);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), f);
  // Flushed line by line, so that a line does not sit in the buffer until the next one.
  std::fflush(f);
}

void CallRecord::call_begins(const WallTime& t, std::string_view door, std::string_view peer, std::int64_t now_ms) {
  // The last call's line may still be waiting for its reason. It has to go out before the door,
  // peer and reason it is made from are overwritten.
  if (served_ == Served::dropped) write_hang_up(t);
  served_ = Served::up;
  door_.assign(door);
  peer_.assign(peer);
  connected_ms_ = now_ms;
  reason_.clear();
}

void CallRecord::call_event(const WallTime& t, std::string_view event) {
  if (served_ != Served::none) note(t, door_, peer_, event);
}

void CallRecord::call_reason(const WallTime& t, std::string_view reason) {
  if (served_ == Served::none) return;
  reason_.assign(reason);
  // A reason that comes while the call is up is only kept, and a later one replaces it. After the
  // drop it is what the line was waiting for.
  if (served_ == Served::dropped) write_hang_up(t);
}

void CallRecord::call_dropped(const WallTime& t, std::string_view by, std::int64_t now_ms) {
  if (served_ != Served::up) return;
  served_ = Served::dropped;
  by_.assign(by);
  // Measured at the drop, so the wait for a reason does not lengthen the call.
  length_ms_ = now_ms - connected_ms_;
  // The host ended it, or knew why before the caller left: all is known.
  if (by == "host" || !reason_.empty()) write_hang_up(t);
}

void CallRecord::host_hung_up(const WallTime& t) {
  if (served_ == Served::dropped) write_hang_up(t);
}

void CallRecord::write_hang_up(const WallTime& t) {
  std::string what = "hangup" + record_field("by", by_);
  if (!reason_.empty()) what += record_field("reason", reason_);
  what += record_field("seconds", length_ms_ / 1000);
  note(t, door_, peer_, what);
  // Ends the call for the record: a later reason, event or host_hung_up finds none and writes
  // nothing more.
  served_ = Served::none;
}

void CallRecord::busy(const WallTime& t, std::int64_t now_ms, std::string_view door, std::string_view peer) {
  count(busy_, t, now_ms, door, peer);
}

void CallRecord::throttled(const WallTime& t, std::int64_t now_ms, std::string_view door, std::string_view peer) {
  count(throttled_, t, now_ms, door, peer);
}

void CallRecord::count(Tally& tally, const WallTime& t, std::int64_t now_ms, std::string_view door,
                       std::string_view peer) {
  // A negative start means no window is open, so this attempt gets its own line and opens one.
  if (tally.counting_since_ms < 0) {
    note(t, door, peer, tally.event);
    tally.counting_since_ms = now_ms;
    return;
  }
  ++tally.counted;
  tally.last_door.assign(door);
  tally.last_peer.assign(peer);
}

std::int64_t CallRecord::next_wakeup_ms() const {
  std::int64_t at = -1;
  for (const Tally* tally : {&busy_, &throttled_}) {
    if (tally->counting_since_ms < 0) continue;
    // Due even with nothing counted, as tick then has to close the window.
    const std::int64_t due = tally->counting_since_ms + kCountMs;
    if (at < 0 || due < at) at = due;
  }
  return at;
}

void CallRecord::tick(const WallTime& t, std::int64_t now_ms) {
  tick(busy_, t, now_ms);
  tick(throttled_, t, now_ms);
}

void CallRecord::tick(Tally& tally, const WallTime& t, std::int64_t now_ms) {
  if (tally.counting_since_ms < 0 || now_ms < tally.counting_since_ms + kCountMs) return;
  // A quiet window closes, and the next attempt is written in full again. With three attempts
  // close together, the first is written, the window's end reports more=2 and opens another
  // window, and if that stays empty it ends here.
  if (tally.counted == 0) {
    tally.counting_since_ms = -1;
    return;
  }
  write_count(tally, t);
  tally.counting_since_ms = now_ms;
}

void CallRecord::flush(const WallTime& t) {
  for (Tally* tally : {&busy_, &throttled_}) {
    if (tally->counted > 0) write_count(*tally, t);
    // Closed without waiting for the window's end, so an attempt after a flush is written at once.
    tally->counting_since_ms = -1;
  }
  if (served_ == Served::dropped) write_hang_up(t);
}

void CallRecord::write_count(Tally& tally, const WallTime& t) {
  // The door and peer are those of the last attempt counted; the others appear only in the number.
  note(t, tally.last_door, tally.last_peer, tally.event + record_field("more", tally.counted));
  tally.counted = 0;
}
