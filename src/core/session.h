#pragma once
// One caller's session, remote or at the host's own keyboard, from the
// welcome file to the hang-up: logon, bulletin, the command loop and the
// after-session sequence that hands the line back to the waiting loop.
//
// The waiting loop calls run_session once per answered call or local
// RETURN, after setting up the session the way it found it:
//   remote: the modem connected (modem_connect done, hs.session.connect_baud set),
//           hs.session.local_mode = 0, the greeting dots sent;
//   local:  hs.session.local_mode = 1, hs.session.current_user = -1, the cursor shown.
// The waiting loop's own two flags live in WaitingLoopFlags, which the
// session may set (never clear):
//   end_request   the waiting loop ends after this pass (QUIT, a local logon
//                 with an empty first name, a modem that would not restart,
//                 a lost start-up directory, an exit time passed during the
//                 session);
//   startup_error shut-down reports "Corvalen Execution Aborted!" followed
//                 by hs.abort_message (a failed restart or start-up
//                 directory, or a configuration error found by the re-read
//                 of a warm boot, which keeps the host running).
// When run_session returns, the line is hung up and the modem restarted
// (remote sessions), the logoff entry is written, the caller is back in the
// start-up directory, the screen is cleared with the cursor hidden and the
// waiting screen painted, and the response buffer is empty.

#include <cstdint>

struct HostState;

struct WaitingLoopFlags {
  bool end_request = false;
  bool startup_error = false;
};

void run_session(HostState& hs, WaitingLoopFlags& flags);

// The after-session sequence on its own (run_session ends with it): hang-up
// and modem restart, the pending logoff entry, the warm boot's re-read, the
// start-up directory, the waiting screen. logoff_reason is a LogoffReason
// or -1 for none; end_reason is why the call ends, whatever LOG: says (-1:
// the session ended at its logon), given to the line before it is hung up.
void end_session(HostState& hs, WaitingLoopFlags& flags, std::int16_t logoff_reason,
                 std::int16_t end_reason = -1);
