#pragma once
// The display files of the boot directory (welcome, bulletin, goodbye) and
// the mail files, sent to the caller a line at a time.

#include <cstdint>
#include <string_view>

struct HostState;

inline constexpr std::int16_t kTextPlain = 0;    // pause after every 21 lines
inline constexpr std::int16_t kTextMessage = 1;  // a line starting "." ends a message: "Continue?"

// Shows the file `name` of the boot directory. Returns 0 when it was shown
// (the response buffer is then empty), -1 when it cannot be opened, in which
// case nothing is sent.
std::int16_t show_text_file(HostState& hs, std::string_view name, std::int16_t mode);
