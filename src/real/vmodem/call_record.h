#pragma once
// The record of calls (calls.log): the sysop's modern log, one line per
// event, oldest first, for `tail -f` and for tools. Every line is the time
// with its zone's offset, the door the call came by, the caller's address
// and the event, a word and its fields:
//   2027-01-02T22:53:10+00:00 telnet 127.0.0.1:40112 answered rings=2 charset=cp437
//   2027-01-02T22:53:19+00:00 telnet 127.0.0.1:40112 logon account="JOHN SMITH" level=5
//   2027-01-02T22:58:40+00:00 telnet 127.0.0.1:40112 hangup by=host reason="off normally" seconds=330
// The line's own events (a caller ringing, answered, busy, a dial) come
// from the line; the host's (logon, transfers, mail, ...) come through
// Line::record, for the call the host is serving.
//
// One hang-up line ends each call the host served, with who hung up, the
// host's reason and the call's length. The host gives its reason before it
// hangs up, so a call the host ends is written as it drops. When the caller
// hangs up first, the line waits for the host's reason (it follows as soon
// as the host notices), or for the host's own hang-up, and still counts the
// call's length to the caller's hang-up.
//
// Busy callers are summed up: a storm of them must not fill the disk. The
// first after a quiet spell gets its line at once; the rest are counted and
// written as one line a minute, with the address of the last of them:
//   1994-03-05T18:02:11+00:00 telnet 127.0.0.1:40112 busy
//   1994-03-05T18:03:11+00:00 telnet 127.0.0.1:40977 busy more=523
// Callers refused for their address's failed logons are summed up the same
// way, apart from the busy ones ("throttled", "throttled more=12").

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "machine/clock.h"

// "1994-03-05T18:02:11+01:00 telnet 127.0.0.1:40112 answered rings=2". A
// blank or control character in the door or the address becomes '_', and
// an empty one '-', so that each stays one field.
std::string format_call_record(const WallTime& t, std::string_view door, std::string_view peer,
                               std::string_view what);

class CallRecord {
 public:
  // How long refused callers are counted before their line is written.
  static constexpr std::int64_t kCountMs = 60000;

  CallRecord() = default;
  ~CallRecord();
  CallRecord(const CallRecord&) = delete;
  CallRecord& operator=(const CallRecord&) = delete;

  // Appends to the file at path; an empty path means standard error.
  bool open(const std::string& path, std::string* err);
  // A line of the line's own.
  void note(const WallTime& t, std::string_view door, std::string_view peer, std::string_view what);

  // The call the host serves, answered or dialed, is connected at now_ms.
  // A hang-up line still waiting from the call before is written first.
  void call_begins(const WallTime& t, std::string_view door, std::string_view peer, std::int64_t now_ms);
  // An event of the host's for that call. Nothing when there is none: a
  // local session, or a call whose hang-up line is written.
  void call_event(const WallTime& t, std::string_view event);
  // Why the host ends the call ("off normally"); ignored without a call.
  void call_reason(const WallTime& t, std::string_view reason);
  // The call's connection ended at now_ms: by "host", "caller", the "far"
  // end of a dialed call, or the "line" (a telnet layer that failed).
  void call_dropped(const WallTime& t, std::string_view by, std::int64_t now_ms);
  // The host hung up (DTR low, ATH): a hang-up line that still waits for its
  // reason is written without one.
  void host_hung_up(const WallTime& t);

  // A caller told the line is busy, at monotonic time now_ms.
  void busy(const WallTime& t, std::int64_t now_ms, std::string_view door, std::string_view peer);
  // A caller refused for its address's failed logons.
  void throttled(const WallTime& t, std::int64_t now_ms, std::string_view door, std::string_view peer);
  // When a count of refused callers is due to be written; -1 when not counting.
  std::int64_t next_wakeup_ms() const;
  // Writes a count once its minute is over. After a minute without such
  // callers the next one is written on its own again.
  void tick(const WallTime& t, std::int64_t now_ms);
  // Writes what is not yet written: the counts, a waiting hang-up line (the
  // line is closing).
  void flush(const WallTime& t);

  // The address of the call the host serves (until its hang-up line is
  // written); empty when there is none.
  std::string_view served_peer() const { return served_ == Served::none ? std::string_view{} : peer_; }

 private:
  enum class Served : std::uint8_t { none, up, dropped };

  // Refused callers of one kind, summed up a minute at a time.
  struct Tally {
    explicit Tally(const char* e) : event(e) {}
    const char* event;
    std::int64_t counting_since_ms = -1;  // -1: the next caller is written at once
    std::int64_t counted = 0;
    std::string last_door;
    std::string last_peer;
  };
  void count(Tally& tally, const WallTime& t, std::int64_t now_ms, std::string_view door, std::string_view peer);
  void tick(Tally& tally, const WallTime& t, std::int64_t now_ms);
  void write_count(Tally& tally, const WallTime& t);
  void write_hang_up(const WallTime& t);

  std::FILE* f_ = nullptr;
  bool own_ = false;
  Tally busy_{"busy"};
  Tally throttled_{"throttled"};

  // The call the host serves.
  Served served_ = Served::none;
  std::string door_;
  std::string peer_;
  std::int64_t connected_ms_ = 0;
  std::int64_t length_ms_ = 0;  // once dropped
  std::string by_;              // once dropped
  std::string reason_;          // the host's, once given
};
