#pragma once
// A whole host on the simulated machine, for session tests: the machine's
// scratch host directory as C: (boot directory C:\) holding
// CORVALEN.CFG and whatever display files a test writes, the configuration
// read and the line started as at start-up, the caller's modem at the far
// end of the line and the operator at the keyboard.
//
//   SimSession host(config);
//   host.caller().ring().expect("Enter First Name").type("john smith secret\r")
//       .expect("Select : ").type("G\r").expect("comment").type("N\r");
//   host.run_until_idle();
//   EXPECT_THAT(host.log(), HasSubstr("\tOff normally on "));

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/session.h"
#include "core/startup.h"
#include "dos/dosfs.h"
#include "sim/sim_machine.h"
#include "sim/sim_operator.h"
#include "state/host_state.h"

// A small configuration for the simulated line: COM1 at 2400, logging on,
// the start-up directory, and the accounts given (one "USER:" line each)
// after `extra`.
std::string sim_config(const std::string& users, const std::string& extra = "",
                       const std::string& start = "C:\\");

class SimSession {
 public:
  // prepare runs on the host directory before start-up (directories the
  // configuration names must exist by then); the host directory is made in
  // scratch_parent (default: the temporary directory).
  explicit SimSession(const std::string& config, HayesOptions modem = {},
                      const std::function<void(const std::filesystem::path&)>& prepare = {},
                      const std::filesystem::path& scratch_parent = {});
  ~SimSession();
  SimSession(const SimSession&) = delete;
  SimSession& operator=(const SimSession&) = delete;

  // Files of the host directory, by their path below it ("CORVALEN.WEL",
  // "FILES/A.TXT"); written as given (use CR LF for DOS text).
  void write_file(const std::string& rel, const std::string& bytes);
  void remove_file(const std::string& rel);
  std::string read_file(const std::string& rel) const;  // empty when missing
  std::string log() const { return read_file("CORVALEN.LOG"); }
  // The log with every timestamp written as <TS>.
  std::string log_masked() const;

  // A call: the modem rings and the waiting loop's passes answer it as the
  // host does (RING, ATA, CONNECT with its speed, the greeting; an ISDN
  // adapter's ring answered by raising DTR), then the session to its end.
  void call();
  // The answer alone: the caller is online and greeted when it returns.
  void answer();
  // The operator's RETURN at the waiting screen: a local session.
  void local();
  // A caller answered and logged on as the first account, in expert mode,
  // standing in dos_dir (made under C: when missing), the log block open:
  // where the command tests start.
  void online_in(const std::string& dos_dir);
  // The entries of the open log block after its logon line.
  std::string logged_since_logon() const;
  // The waiting loop, pass by pass as the host runs it, until the caller's
  // and the operator's scripts are played out and a pass finds nothing more
  // to do, or the host is told to end.
  void run_until_idle();

  SimCaller& caller() { return sim.caller; }
  SimOperator& keyboard() { return keys; }
  // What the caller's terminal received, and what the console shows.
  const std::string& received() const { return sim.modem.caller_received(); }
  // Once the transmit ring has emptied: where the caller's text now ends,
  // and what it received from such a mark on.
  std::size_t mark();
  std::string received_from(std::size_t mark);
  const std::string& console() const { return sim.console.text(); }
  // Between the calls of a long run, once both scripts are played out: what
  // the line, the modem and the console recorded so far is dropped, so that
  // the records do not grow with the run.
  void forget_records();

  std::unique_ptr<HostState> hs_storage;
  HostState& hs;
  SimMachine sim;
  // The machine's host directory (C:) and its file layer.
  const std::filesystem::path& root;
  dos::Fs& files;
  SimOperator keys;
  WaitingLoopFlags flags;
  StartupOutcome outcome;      // what start-up found; shut-down gets it
  bool startup_error = false;  // start-up ended before the waiting loop
};
