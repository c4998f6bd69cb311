#pragma once
// The logon of a fresh session: first name, last name and password against
// the configured accounts, one attempt per session. Names and password may
// be chained on the first-name line.

#include <cstdint>

struct HostState;

inline constexpr std::int16_t kLogonFailed = -1;     // hang up, wait for the next call
inline constexpr std::int16_t kLogonLocalEmpty = -2;  // local: empty first name, the host ends

// The index of the caller's account in hs.tables.users, or kLogonFailed (unknown
// name, wrong password, time-out, lost carrier), or kLogonLocalEmpty. Writes
// the log block's logon line and, on failure, its failure entry.
std::int16_t logon(HostState& hs);
