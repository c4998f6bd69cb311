/*
 * Copies telnet bytes while following the states libtelnet goes through, and leaves out
 * subnegotiation data past kTelnetSubnegotiationLimit. TelnetEngine::parse hands the result to
 * telnet_recv, and TelnetEngine::receive bypasses both only while the state is data.
 */
#include "real/vmodem/telnet_scan.h"

namespace {

constexpr std::uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;

// The state after IAC and b, as libtelnet moves.
TelnetScan::State after_iac(std::uint8_t b) {
  if (b == kSb) return TelnetScan::State::sb;
  if (b >= kWill && b <= kDont) return TelnetScan::State::option;
  // A doubled IAC (255) lies above kDont and ends up here too.
  return TelnetScan::State::data;
}

}  // namespace

// The state is kept in s, so a sequence may be split between calls. out needs n + 1 bytes: an IAC
// held by the last call comes out with the first byte of this one.
std::size_t telnet_scan(TelnetScan& s, const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  using State = TelnetScan::State;
  std::size_t o = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = in[i];
    switch (s.state) {
      case State::data:
        out[o++] = b;
        if (b == kIac) s.state = State::iac;
        break;
      case State::iac:
        out[o++] = b;
        s.state = after_iac(b);
        break;
      case State::option:
        out[o++] = b;
        s.state = State::data;
        break;
      case State::sb:
        out[o++] = b;
        s.state = State::sb_data;
        s.sb_length = 0;
        break;
      case State::sb_data:
        if (s.held_iac) {
          s.held_iac = false;
          if (b == kIac) break;  // an escaped 255 past the limit: left out
          out[o++] = kIac;
          out[o++] = b;
          s.state = b == kSe ? State::data : after_iac(b);
        } else if (b == kIac) {
          if (s.sb_length >= kTelnetSubnegotiationLimit) {
            // At the limit an IAC waits for its successor: IAC IAC is data and dropped, while IAC
            // SE must get through to end the subnegotiation.
            s.held_iac = true;
          } else {
            out[o++] = b;
            s.state = State::sb_iac;
          }
        } else if (s.sb_length < kTelnetSubnegotiationLimit) {
          out[o++] = b;
          ++s.sb_length;
        }
        break;
      case State::sb_iac:
        out[o++] = b;
        if (b == kSe) {
          s.state = State::data;
        } else if (b == kIac) {
          s.state = State::sb_data;
          // Two IACs stand for one data byte, so they count once.
          ++s.sb_length;
        } else {
          // libtelnet ends the subnegotiation here and takes b as a command.
          s.state = after_iac(b);
        }
        break;
    }
  }
  return o;
}
