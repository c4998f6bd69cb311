// One call's character set against anything the far end may send (answers
// to the terminal's question among it), the host's bytes, time passing and
// transfers taking the line, in any order: the host never gets more bytes
// than the caller sent; while the line is transparent every byte passes as
// it came, both ways; the host's text never waits past the question's
// time-out; and the modem is never asked to wake for a time already past.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "real/vmodem/call_charset.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const std::uint8_t* u8(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// What the far end sends: often the start of an answer or a whole one.
std::string caller_piece(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return "\x1b[" + std::to_string(in.ConsumeIntegralInRange(0, 99)) + ";" +
                   std::to_string(in.ConsumeIntegralInRange(0, 99)) + "R";
    case 1: return "\x1b[";
    default: return in.ConsumeRandomLengthString(256);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  CallCharset c;
  const DoorCharset door{in.ConsumeBool(), in.ConsumeBool()};
  std::int64_t now = in.ConsumeIntegralInRange<std::int64_t>(0, 1000000);
  const std::int64_t begun = now;
  std::string to_host;
  std::string to_caller;
  call_charset_begin(c, door, now, to_caller);
  std::size_t sent = 0;
  while (in.remaining_bytes() > 0) {
    now += in.ConsumeIntegralInRange<std::int64_t>(0, 2 * kCharsetProbeMs);
    const std::int64_t due = call_charset_next_wakeup_ms(c);
    if (due >= 0 && now >= due) call_charset_tick(c, now, to_host, to_caller);
    check(call_charset_next_wakeup_ms(c) == -1 || call_charset_next_wakeup_ms(c) > now);
    if (now >= begun + kCharsetProbeMs) check(call_charset_held(c) == 0);
    switch (in.ConsumeIntegralInRange(0, 2)) {
      case 0: {
        const std::string piece = caller_piece(in);
        const std::size_t before = to_host.size();
        const bool transparent = c.transparent;
        call_charset_from_caller(c, u8(piece), piece.size(), now, to_host, to_caller);
        sent += piece.size();
        if (transparent) check(to_host.compare(before, std::string::npos, piece) == 0);
        break;
      }
      case 1: {
        const std::string piece = in.ConsumeRandomLengthString(256);
        const std::size_t before = to_caller.size();
        const bool transparent = c.transparent;
        call_charset_to_caller(c, u8(piece), piece.size(), to_caller);
        if (transparent) check(to_caller.compare(before, std::string::npos, piece) == 0);
        break;
      }
      default: {
        const bool on = in.ConsumeBool();
        call_charset_set_transparent(c, on, now, to_host, to_caller);
        check(c.transparent == on);
        if (on) check(call_charset_held(c) == 0 && !c.probing);
        break;
      }
    }
    check(to_host.size() <= sent);
    call_charset_take_verdict(c);
  }
  return 0;
}
