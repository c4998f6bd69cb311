#pragma once
// An external upload's staging directory. An upload program (a ZModem
// receiver) lets the sender name the files, as many as it likes, so it
// never writes into the file area itself: it runs in a fresh, empty
// directory of its own beside the target directory, and when it ends the
// host takes from there only the one plain file that is the caller's upload
// (the staged file of the typed name, in any case, or the only thing the
// program received) and puts it under the name the upload command has
// checked. Everything else goes, each refused file logged.

#include <optional>
#include <string>

struct HostState;
struct ExternalCommand;

struct UploadStaging {
  std::string dos_dir;              // where the file lands
  std::string name;                 // as typed, in upper case
  std::optional<std::string> host;  // the staging directory, once made
};

// Makes the staging directory and sends the command there: it runs in it,
// and its environment names it (CORVALEN_STAGING), the DOS name the file
// will get (CORVALEN_DOS_NAME) and the file of that name in it
// (CORVALEN_FILE). When it cannot be made the command gets a problem and
// does not run. Nothing for a command that cannot run anyway.
void stage_external_upload(HostState& hs, UploadStaging& s, ExternalCommand& command);

// After the program: the upload lands, the rest is logged as refused, the
// staging directory goes.
void collect_staged_upload(HostState& hs, UploadStaging& s);
// After a program that failed: what it left is half an upload at best, and
// nothing lands; the staging directory goes with all it holds.
void discard_staged_upload(HostState& hs, UploadStaging& s);
