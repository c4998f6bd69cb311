#pragma once
// The M command: into the caller's personal directory below the PERSONAL:
// root, and out again. While inside, hs.session.before_personal_dir keeps where the
// caller came from.

#include <cstdint>

struct HostState;

// 1 when the caller is now inside, 0 when not (the caller was told why).
std::int16_t enter_personal_dir(HostState& hs);
// Back to hs.session.before_personal_dir, on its drive.
void leave_personal_dir(HostState& hs);
