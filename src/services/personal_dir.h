#pragma once
// The M command: into the caller's personal directory below the PERSONAL:
// root, and out again. While inside, hs.current_dir and hs.current_drive
// keep where the caller came from; only the DOS current directory moves.

#include <cstdint>

struct HostState;

// 1 when the caller is now inside, 0 when not (the caller was told why).
std::int16_t enter_personal_dir(HostState& hs);
// Back to hs.current_dir on hs.current_drive.
void leave_personal_dir(HostState& hs);
