#pragma once
// The host's side of a call in the modem benchmarks: the caller is on its
// way in, the host waits for RING, answers with its echo off and waits for
// CONNECT, as the host's own start-up and waiting loop would.

#include <cstdint>
#include <string>

#include "machine/pump.h"
#include "real/vmodem/virtual_modem.h"

// What the host reads meanwhile is dropped; settle_turns more
// turns once connected, for the far end's options to settle.
inline void answer_call(VirtualModem& modem, Pump& pump, int settle_turns = 0) {
  std::string seen;
  std::uint8_t buf[1023];
  auto drain = [&] {
    std::size_t n;
    while ((n = modem.read(buf, sizeof buf)) > 0) seen.append(reinterpret_cast<char*>(buf), n);
  };
  for (int i = 0; i < 500 && seen.find("RING") == std::string::npos; ++i, pump.idle()) drain();
  modem.write(reinterpret_cast<const std::uint8_t*>("ATE0\rATA\r"), 9);
  for (int i = 0; i < 500 && seen.find("CONNECT") == std::string::npos; ++i, pump.idle()) drain();
  for (int i = 0; i < settle_turns; ++i, pump.idle()) drain();
}
