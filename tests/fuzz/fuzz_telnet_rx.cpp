// The telnet receive path against anything a TCP caller may send, in pieces
// of any size, both roles, with the host's data going the other way.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "real/vmodem/telnet_engine.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  TelnetEngine engine(in.ConsumeBool() ? TelnetRole::answering : TelnetRole::calling);
  std::string to_peer;
  engine.start(to_peer);
  std::size_t received = 0;
  std::size_t sent = 0;
  std::string to_host;
  while (in.remaining_bytes() > 0) {
    std::string chunk = in.ConsumeRandomLengthString(512);
    if (in.ConsumeBool()) {
      engine.receive(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size(), to_host, to_peer);
      received += chunk.size();
    } else {
      engine.send(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size(), to_peer);
      sent += chunk.size();
      if (in.ConsumeBool()) engine.end_of_turn(to_peer);
    }
    // Telnet never makes the caller's data longer; our answers are at most
    // three bytes per three received, and escaping at most doubles.
    check(to_host.size() <= received);
    check(to_peer.size() <= 12 + received + 2 * sent);
    if (engine.dropped()) {
      std::size_t before = to_host.size();
      engine.receive(reinterpret_cast<const std::uint8_t*>("x"), 1, to_host, to_peer);
      check(to_host.size() == before);
    }
  }
  return 0;
}
