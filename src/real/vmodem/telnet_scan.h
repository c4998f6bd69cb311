#pragma once
// A shadow of the telnet parser's states, run over what the far end sends
// before libtelnet sees it. It keeps a subnegotiation to a fixed size: the
// bytes past the limit are left out, so an endless subnegotiation costs
// nothing and libtelnet never reaches its own overflow (which would end the
// subnegotiation early and hand the rest over as data).

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kTelnetSubnegotiationLimit = 256;

struct TelnetScan {
  enum class State : std::uint8_t { data, iac, option, sb, sb_data, sb_iac };
  State state = State::data;
  std::size_t sb_length = 0;
  bool held_iac = false;  // an IAC past the limit, waiting to see whether it ends the SB
};

// Copies what libtelnet should see of in[0..n) to out, which must have room
// for n + 1 bytes; returns how many it wrote.
std::size_t telnet_scan(TelnetScan& s, const std::uint8_t* in, std::size_t n, std::uint8_t* out);
