#pragma once
// The Hayes command engine of the virtual modem. It takes the bytes the host
// writes to its modem, with the time, and gives back bytes for the host
// (echo, results), bytes for the far end (while online) and events for the
// line (answer, dial, hang up). It never touches a socket: the virtual modem
// carries out the events and tells the engine what the line did.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/bounded_text.h"
#include "real/vmodem/at_result.h"

inline constexpr int kAtRegisterCount = 38;  // S0..S37
inline constexpr std::size_t kAtLineMax = 128;  // characters after "AT"

// Registers the engine reads.
enum AtRegister : int {
  kSRingsToAnswer = 0,
  kSRingCount = 1,
  kSEscapeChar = 2,
  kSCr = 3,
  kSLf = 4,
  kSBackspace = 5,
  kSCarrierWait = 7,  // seconds a dial may take
  kSGuardTime = 12,   // fiftieths of a second around +++
};

// What Z and &F put back.
struct AtProfile {
  bool echo = true;
  bool quiet = false;
  bool verbose = true;
  std::uint8_t level = 4;     // X: which results are reported
  std::uint8_t dcd_mode = 1;  // &C: 0 carrier always on, 1 carrier follows the call
  std::uint8_t dtr_mode = 2;  // &D: 0 ignore, 1 command mode, 2 hang up, 3 hang up and reset
  std::array<std::uint8_t, kAtRegisterCount> s = default_registers();

  static constexpr std::array<std::uint8_t, kAtRegisterCount> default_registers() {
    std::array<std::uint8_t, kAtRegisterCount> r{};
    r[kSEscapeChar] = '+';
    r[kSCr] = '\r';
    r[kSLf] = '\n';
    r[kSBackspace] = 8;
    r[6] = 2;  // wait for dial tone, seconds
    r[kSCarrierWait] = 50;
    r[8] = 2;   // comma pause, seconds
    r[9] = 6;   // carrier detect response, tenths
    r[10] = 14; // carrier loss delay, tenths
    r[11] = 95; // tone duration, ms
    r[kSGuardTime] = 50;
    return r;
  }
};

enum class AtMode : std::uint8_t {
  command,  // taking AT commands
  waiting,  // answering or dialing: the line decides what follows
  online,   // bytes pass to the far end; +++ returns to command mode
};

enum class AtLineState : std::uint8_t { idle, saw_a, collecting };

struct AtEvent {
  enum class Kind : std::uint8_t { answer, dial, hang_up };
  Kind kind = Kind::hang_up;
  BoundedText<kAtLineMax> dial;  // the dial string as typed after D
};

struct AtOutput {
  std::string to_host;
  std::string to_peer;
  std::vector<AtEvent> events;
  void clear() {
    to_host.clear();
    to_peer.clear();
    events.clear();
  }
};

struct AtModem {
  AtProfile p;
  std::uint8_t selected_register = 0;  // for ATSn without = or ?

  AtMode mode = AtMode::command;
  bool call_up = false;  // a connection exists, online or escaped to command mode
  std::int32_t connect_speed = 0;

  AtLineState line_state = AtLineState::idle;
  BoundedText<kAtLineMax> line;  // what follows "AT", as typed
  bool line_overflow = false;
  BoundedText<kAtLineMax> last_line;  // for A/

  // Escape detection while online: the escape characters of a possible
  // escape are held back (plus_count of them) until the guard time decides.
  std::int64_t last_data_ms = 0;
  int plus_count = 0;
  std::int64_t plus_ms = 0;  // the last of them

  // The result of a call that ended with the carrier up, not yet given to
  // the host. A real modem drops carrier detect first and reports after, so
  // a host reading the caller's line sees the carrier go before any text it
  // could take for the caller's typing. at_release_held hands it over.
  BoundedText<32> held_result;
};

// Power-on state.
void at_init(AtModem& m);

// Bytes from the host at time now. Returns how many were taken: it stops
// after a command that hands over to the line (A, D), so the caller carries
// out that event before giving the rest. Takes at least one byte of a
// non-empty input.
std::size_t at_from_host(AtModem& m, const std::uint8_t* p, std::size_t n, std::int64_t now,
                         AtOutput& out);

// Timers: once the guard time after held escape characters has passed,
// completes +++ (never passed on) or gives fewer to the far end as data.
void at_tick(AtModem& m, std::int64_t now, AtOutput& out);
// When at_tick next has something to do; -1 none.
std::int64_t at_next_wakeup_ms(const AtModem& m);

// What the line did.
void at_ring(AtModem& m, AtOutput& out);          // a ring of an incoming call (may auto-answer)
void at_rings_stopped(AtModem& m);                // the caller left before an answer
void at_far_end_ringing(AtModem& m, AtOutput& out);  // a dialed call rings at the far end
void at_connected(AtModem& m, std::int32_t speed, std::int64_t now, AtOutput& out);
// A call that could not be made or that ended from the far end: NO CARRIER,
// BUSY, NO ANSWER. Back to command mode. When the carrier was up, the result
// is held (held_result) until at_release_held.
void at_call_ended(AtModem& m, AtResult result, AtOutput& out);
// Gives the host a held result. The line calls it once the host has had a
// turn with the carrier down; anything the engine reports later comes after
// it in any case.
void at_release_held(AtModem& m, AtOutput& out);
// DTR went from on to off, handled as &D says; may add a hang_up event.
void at_dtr_dropped(AtModem& m, AtOutput& out);

bool at_carrier(const AtModem& m);

// The result formatting the current settings ask for.
AtFormat at_format(const AtModem& m);
// Reports a result, after a held one.
void at_report(AtModem& m, AtResult result, AtOutput& out);

// Runs one command line (what follows "AT"); exposed for the tests.
void at_execute(AtModem& m, std::string_view line, std::int64_t now, AtOutput& out);
