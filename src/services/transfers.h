#pragma once
// The D and U commands: a file of the caller's current directory sent to
// the caller, or received from the caller into it (or into the upload
// directory for callers below the UPLOAD_DIR: level), by XModem or
// 1K-XModem with the status window on the local screen, or by one of the
// operator's external protocols.

#include <string>
#include <string_view>

struct HostState;

void download_file(HostState& hs);
void upload_file(HostState& hs);

// The name an overwritten file keeps as its backup: DATA.TXT gives DATA.BAK,
// README gives READMEBAK (READMEBA as DOS stores it); never a name that the
// file layer would take for the file itself (ABCDEFGH gives ABCDEFGH.BAK).
std::string upload_backup_name(std::string_view name);
