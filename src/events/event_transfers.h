#pragma once
// The call event's transfers at the remote host: into the configured
// directory there, the upload or download command with its questions
// answered, and the XModem engine when the remote host says "Begin".

#include <optional>
#include <string>
#include <string_view>

struct HostState;

// 1 when the remote main menu was reached (the transfers were tried), else 0.
int event_transfers(HostState& hs, int n);
// 1 in transfer t's remote directory, 0 not.
int event_remote_dir(HostState& hs, int n, int t);
// 1 when the command (ending in CR) was done and the menu came back.
int event_remote_command(HostState& hs, std::string_view command);
// 1 when transfer t moved its file.
int event_transfer(HostState& hs, int n, int t);
int event_download(HostState& hs, int n, int t);
int event_upload(HostState& hs, int n, int t, std::string_view remote_name);

// The name an upload's local file has at the remote host: after the last
// backslash of a name with a drive, else the whole name. Nothing when that
// is not a file name the remote host can take (empty, or above 12
// characters, the room of an 8.3 name).
std::optional<std::string> event_remote_name(std::string_view file_name);
