#pragma once
// The operator's external protocols: NAME.BAT in the boot directory is a
// shell script, run with /bin/sh from an argument vector (the COM port
// number, the connection speed and the file name), never from a command
// string, so no file name can change what runs. It runs in the caller's
// DOS current directory (an upload in its staging directory instead, see
// services/upload_staging.h) with the caller's line as its terminal. The
// file name is the DOS name; the environment's CORVALEN_FILE gives the host
// path it names (a host file named in another case or by its alias), so a
// script on this host can find the file.

#include <string>
#include <string_view>

#include "machine/process.h"

struct HostState;
struct ExternalProtocol;

struct ExternalCommand {
  // The command line as the operator sees it on the console:
  // "C:\ZMSEND.BAT 1 2400 FILE.ZIP" and a CR.
  std::string text;
  ProcessSpec launch;
  // Why it cannot run (the batch file or the directory cannot be named on
  // the host); empty when it can.
  std::string problem;
};

// batch is the protocol's download_batch or upload_batch; name is already
// in upper case.
ExternalCommand external_command(HostState& hs, std::string_view batch, std::string_view name);

// Runs it on the caller's line and waits for its end. Its exit status, which
// the shell gives as the batch file's last command's (0 when it did its
// work, 128 + the signal that ended it); -1 when it could not run, after
// "DOS error! " and the reason on the console.
int run_external_command(HostState& hs, const ExternalCommand& command);
