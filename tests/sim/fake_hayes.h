#pragma once
// A Hayes modem at the far end of the simulated line, as the host sees one:
// command mode with verbose result codes, RING, answering into an online
// connection, the +++ escape with its guard times, hang-up by ATH or DTR,
// and a caller who can drop the line. It can echo in command mode, as a
// real one does after ATZ. How it answers commands is chosen per
// test: "OK", "ERROR", never, or only when the command was typed slowly.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_line.h"

enum class HayesReply {
  kOk,         // every AT command is answered (ATA connects, ATH hangs up)
  kError,      // every AT command gets ERROR
  kSilent,     // nothing is ever answered
  kOnlyPaced,  // a command whose characters came closer than min_gap_ms is lost
};

struct HayesOptions {
  HayesReply reply = HayesReply::kOk;
  std::int64_t min_gap_ms = 40;
  std::int64_t reply_after_ms = 20;  // from the command's CR
  std::int64_t connect_after_ms = 3000;  // from ATA or ATD
  std::string connect_text = "CONNECT 2400";  // the result of a successful answer
  std::int64_t guard_ms = 1000;  // S12
  // What each ATD in turn comes to, as the modem reports it after
  // connect_after_ms: "CONNECT 2400" goes online, "BUSY", "NO ANSWER" or
  // "NO CARRIER" stays offline, "" says nothing. Once they are used up, a
  // dial connects with connect_text.
  std::vector<std::string> dial_results{};
  // An ISDN terminal adapter: a call is the ring indicator alone, no text,
  // and it connects when the host raises DTR while it rings.
  bool isdn = false;
  // E1 after a reset: everything the host sends in command mode comes back
  // as it was sent (after a drop too). E0 and E1 in a command switch it,
  // Z and &F put it back to this.
  bool echo = false;
};

class FakeHayes : public FarEnd {
 public:
  explicit FakeHayes(SimLine& line, HayesOptions options = {});

  HayesOptions& options() { return options_; }
  SimLine& line() { return line_; }

  // The far end's acts.
  void ring();  // "RING", ring indicator on for a second (ISDN: the indicator alone, for a while)
  void caller_sends(std::string_view text);  // online: the caller's bytes
  // The caller hangs up: carrier detect drops at once and NO CARRIER follows
  // once the host has had a turn to see it, as with a real modem.
  void drop_carrier();
  // Another caller dials this line. While the line is taken (a call ringing,
  // being answered, online or held in command mode) the exchange gives
  // them the busy tone and the modem hears nothing of it; otherwise it
  // rings as a call does.
  void another_caller();

  // What it saw: complete command lines (no CR), in order.
  const std::vector<std::string>& commands() const { return commands_; }
  // What the host sent while online, as the caller received it.
  const std::string& caller_received() const { return caller_received_; }
  bool online() const { return online_; }
  int escapes() const { return escapes_; }
  std::size_t dials() const { return dials_; }
  int hang_ups() const { return hang_ups_; }
  int busy_callers() const { return busy_callers_; }
  // Drops the commands and the received text recorded so far (between the
  // calls of a long run, so that they do not grow with it).
  void forget_records() {
    std::vector<std::string>().swap(commands_);
    std::string().swap(caller_received_);
  }
  // Bytes echoed in command mode since the modem was made.
  std::size_t echoed() const { return echoed_; }

  void on_host_bytes(std::string_view bytes, std::int64_t now) override;
  void on_modem_control(bool dtr, bool rts, std::int64_t now) override;
  void on_turn(std::int64_t now) override;
  std::int64_t next_wakeup_ms() override;

 private:
  void command(const std::string& text, bool paced, std::int64_t now);
  void echo_option(const std::string& upper);  // E0, E1, Z and &F of a command line
  void result(std::string_view code, std::int64_t at);
  // by: who ended the call, for the line's record ("host", "caller").
  void go_offline(std::string_view by);

  SimLine& line_;
  HayesOptions options_;
  std::vector<std::string> commands_;
  std::string caller_received_;
  std::string typing_;            // command line being typed
  std::int64_t last_char_at_ = -1;
  bool typed_fast_ = false;
  bool online_ = false;
  int echo_given_ = -1;           // E0 or E1 since the last reset; -1 as the options say
  std::size_t echoed_ = 0;
  std::int64_t connect_at_ = -1;  // pending answer
  std::string connect_with_;      // its CONNECT text
  bool answering_ = false;        // the pending connection answers a call (ATA), not a dial
  int rings_ = 0;                 // rings of the call now ringing
  std::size_t dials_ = 0;
  std::int64_t ring_off_at_ = -1;
  // +++ escape: plus signs seen after a guard time, and when the last came.
  int pluses_ = 0;
  std::int64_t last_online_byte_at_ = -1;
  std::int64_t escape_at_ = -1;
  int escapes_ = 0;
  int hang_ups_ = 0;
  int busy_callers_ = 0;
  std::uint64_t turns_ = 0;
  std::uint64_t no_carrier_turn_ = 0;  // the turn that reports a drop; 0 none
};
