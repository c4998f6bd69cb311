/*
 * Plays the modem's side of a simulated line over virtual time. Bytes from the host are either
 * online data, watched for the escape, or command-mode typing gathered up to a CR and then acted
 * on. Ring ends, connections and escapes wait as due times, with -1 for none, and a drop report
 * waits for a turn number. on_turn carries out what has come due, and next_wakeup_ms gives the
 * earliest of them.
 */
#include "sim/fake_hayes.h"

#include <cctype>
#include <string>

#include "sim/sim_machine.h"

#include "base/record_fields.h"

namespace {
// How long an ISDN call rings before the caller gives up.
constexpr std::int64_t kIsdnRingMs = 6000;
// More echo than any call of a test sends in command mode.
constexpr std::size_t kEchoLimit = 4u << 20;
}  // namespace

FakeHayes::FakeHayes(SimLine& line, HayesOptions options) : line_(line), options_(std::move(options)) {
  line_.attach(this);
}

void FakeHayes::result(std::string_view code, std::int64_t at) {
  std::string text = "\r\n";
  text += code;
  text += "\r\n";
  line_.send(text, at);
}

void FakeHayes::ring() {
  line_.set_ring(true);
  if (options_.isdn) {
    ring_off_at_ = line_.now() + kIsdnRingMs;
    return;
  }
  result("RING", -1);
  ++rings_;
  ring_off_at_ = line_.now() + 1000;
}

void FakeHayes::another_caller() {
  // After an escape online_ is false while the carrier stays up, so the carrier is tested as well.
  if (online_ || connect_at_ >= 0 || ring_off_at_ >= 0 || line_.carrier_detect()) {
    ++busy_callers_;
    return;
  }
  ring();
}

void FakeHayes::caller_sends(std::string_view text) {
  if (online_) line_.send(text);
}

void FakeHayes::drop_carrier() {
  if (!online_) return;
  go_offline("caller");
  // Not in this turn, nor in the next if the drop came during one: the
  // host sees the carrier low between two turns before the text arrives.
  no_carrier_turn_ = turns_ + 2;
}

void FakeHayes::go_offline(std::string_view by) {
  // The carrier must still be up here, since it decides whether a dropped call is recorded.
  if (line_.carrier_detect()) line_.record_dropped(by);
  online_ = false;
  connect_at_ = -1;
  line_.set_carrier(false);
  ++hang_ups_;
}

void FakeHayes::on_host_bytes(std::string_view bytes, std::int64_t now) {
  if (online_) {
    for (char c : bytes) {
      // A plus counts when it follows another counted plus or guard_ms of quiet. With 1000 ms and
      // the last byte at 500, a plus at 1500 starts a run and one at 1400 does not.
      if (c == '+' && (pluses_ > 0 || last_online_byte_at_ < 0 || now - last_online_byte_at_ >= options_.guard_ms)) {
        ++pluses_;
      } else {
        pluses_ = 0;
      }
      last_online_byte_at_ = now;
    }
    caller_received_ += bytes;
    // Exactly three pluses arm the escape. A further byte before it falls due cancels it: a fourth
    // plus makes four, other text makes none.
    escape_at_ = pluses_ == 3 ? now + options_.guard_ms : -1;
    if (pluses_ > 3) pluses_ = 0;
    return;
  }
  if (echo_given_ < 0 ? options_.echo : echo_given_ == 1) {
    line_.send(bytes, now);
    echoed_ += bytes.size();
    // A host that answers its own echo would run on for ever.
    if (echoed_ > kEchoLimit) throw SimRunaway("the modem echoed more than " + std::to_string(kEchoLimit) + " bytes");
  }
  for (char c : bytes) {
    // Characters handed over in one call share the same time, so their gap is 0. With a gap of 40
    // ms, characters at 100 and 130 also mark the command as fast, and the closing CR is measured
    // too.
    if (last_char_at_ >= 0 && !typing_.empty() && now - last_char_at_ < options_.min_gap_ms) typed_fast_ = true;
    last_char_at_ = now;
    if (c == '\r') {
      std::string line = typing_;
      bool paced = !typed_fast_;
      typing_.clear();
      typed_fast_ = false;
      // A line that does not begin with AT, in either case, is dropped without an answer.
      if (line.size() >= 2 && std::toupper(static_cast<unsigned char>(line[0])) == 'A' &&
          std::toupper(static_cast<unsigned char>(line[1])) == 'T') {
        commands_.push_back(line);
        command(line, paced, now);
      }
    } else if (c != '\n') {
      typing_ += c;
    }
  }
}

void FakeHayes::command(const std::string& text, bool paced, std::int64_t now) {
  std::int64_t at = now + options_.reply_after_ms;
  switch (options_.reply) {
    case HayesReply::kSilent:
      return;
    case HayesReply::kError:
      result("ERROR", at);
      return;
    case HayesReply::kOnlyPaced:
      if (!paced) return;
      break;
    case HayesReply::kOk:
      break;
  }
  std::string upper;
  for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Dialling returns before echo_option is reached, so an E or Z in the dial text leaves the echo
  // alone.
  if (upper.rfind("ATD", 0) == 0) {
    std::string outcome = options_.connect_text;
    if (dials_ < options_.dial_results.size()) outcome = options_.dial_results[dials_];
    ++dials_;
    if (outcome.rfind("CONNECT", 0) == 0) {
      connect_at_ = now + options_.connect_after_ms;
      connect_with_ = outcome;
      answering_ = false;
    } else if (!outcome.empty()) {
      result(outcome, now + options_.connect_after_ms);
    }
    return;
  }
  echo_option(upper);
  if (upper.rfind("ATA", 0) == 0) {
    connect_at_ = now + options_.connect_after_ms;
    connect_with_ = options_.connect_text;
    answering_ = true;
    return;
  }
  if (upper.rfind("ATH", 0) == 0) {
    // ATH without a carrier still records the host's hang-up and gets its OK.
    if (line_.carrier_detect()) go_offline("host");
    line_.record_host_hung_up();
  }
  result("OK", at);
}

void FakeHayes::echo_option(const std::string& upper) {
  // The last of the line decides; E alone is E0.
  for (std::size_t i = 2; i < upper.size(); ++i) {
    // ATZE1 first gives -1 for the Z and then 1 for the E1. Starting at 2 skips the AT and keeps i
    // - 1 in range.
    if (upper[i] == 'Z' || (upper[i] == 'F' && upper[i - 1] == '&')) echo_given_ = -1;
    if (upper[i] == 'E' && upper[i - 1] != '&') echo_given_ = i + 1 < upper.size() && upper[i + 1] == '1' ? 1 : 0;
  }
}

void FakeHayes::on_modem_control(bool dtr, bool /*rts*/, std::int64_t now) {
  if (!dtr && line_.carrier_detect()) go_offline("host");
  if (!dtr) line_.record_host_hung_up();
  // The adapter takes a ringing call when the host raises DTR.
  if (dtr && options_.isdn && line_.ring_indicator() && !online_) {
    // connect_with_ is left alone, as an ISDN connection sends no result text.
    connect_at_ = now + options_.connect_after_ms;
    answering_ = true;
  }
}

void FakeHayes::on_turn(std::int64_t now) {
  ++turns_;
  if (no_carrier_turn_ != 0 && turns_ >= no_carrier_turn_) {
    no_carrier_turn_ = 0;
    result("NO CARRIER", now);
  }
  if (ring_off_at_ >= 0 && now >= ring_off_at_) {
    line_.set_ring(false);
    ring_off_at_ = -1;
  }
  if (connect_at_ >= 0 && now >= connect_at_) {
    connect_at_ = -1;
    online_ = true;
    pluses_ = 0;
    // Connecting counts as the last online byte, so the escape needs its quiet time from here:
    // online at 3000 with a guard of 1000, a plus counts from 4000.
    last_online_byte_at_ = now;
    line_.set_carrier(true);
    // The ring count goes into the record before it is cleared for the next call.
    line_.record_connected(answering_ ? "answered" + record_field("rings", rings_) : "dialed outcome=connected");
    rings_ = 0;
    if (options_.isdn) {
      line_.set_ring(false);
      ring_off_at_ = -1;
    } else {
      result(connect_with_, now);
    }
  }
  if (escape_at_ >= 0 && now >= escape_at_) {
    escape_at_ = -1;
    pluses_ = 0;
    online_ = false;  // command mode; the connection stays up
    ++escapes_;
    result("OK", now);
  }
}

std::int64_t FakeHayes::next_wakeup_ms() {
  std::int64_t next = -1;
  // A drop is reported a turn or two later: soon, not whenever the host
  // next happens to turn.
  const std::int64_t report_at = no_carrier_turn_ != 0 ? line_.now() + 1 : -1;
  for (std::int64_t t : {ring_off_at_, connect_at_, escape_at_, report_at}) {
    // Times of -1 are passed over: of -1, 3020, 1500 and -1 the result is 1500.
    if (t >= 0 && (next < 0 || t < next)) next = t;
  }
  return next;
}
