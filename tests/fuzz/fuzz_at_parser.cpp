// The Hayes command engine against anything a host (or line noise) may send,
// mixed with whatever the line may report, on a moving clock.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "real/vmodem/at_modem.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  AtModem m;
  at_init(m);
  std::int64_t now = 0;
  while (in.remaining_bytes() > 0) {
    AtOutput out;
    now += in.ConsumeIntegralInRange<int>(0, 3000);
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
      case 1:
      case 2: {
        std::string bytes = in.ConsumeRandomLengthString(300);
        std::size_t done = 0;
        while (done < bytes.size()) {
          std::size_t n = at_from_host(m, reinterpret_cast<const std::uint8_t*>(bytes.data()) + done,
                                       bytes.size() - done, now, out);
          check(n > 0 && n <= bytes.size() - done);
          done += n;
          for (const AtEvent& ev : out.events) {
            // Play the line: answers and dials succeed or fail at random.
            if (ev.kind == AtEvent::Kind::hang_up) continue;
            if (m.mode != AtMode::waiting) continue;
            if (in.ConsumeBool()) at_connected(m, in.ConsumeIntegral<std::int32_t>(), now, out);
            else at_call_ended(m, AtResult::busy, out);
          }
          out.events.clear();
        }
        // Every byte gives at most a few results or one &V listing.
        check(out.to_host.size() <= 1024 + 700 * bytes.size());
        // Escape characters held back from before may go out with them.
        check(out.to_peer.size() <= bytes.size() + 3);
        break;
      }
      case 3:
        at_tick(m, now, out);
        break;
      case 4:
        at_ring(m, out);
        if (m.mode == AtMode::waiting) at_connected(m, 2400, now, out);
        break;
      case 5:
        at_call_ended(m, AtResult::no_carrier, out);
        break;
      case 6:
        at_dtr_dropped(m, out);
        break;
      case 7:
        at_far_end_ringing(m, out);
        break;
    }
    check(m.line.size() <= kAtLineMax);
    check(m.plus_count >= 0 && m.plus_count <= 3);
    check(!(m.mode == AtMode::online && !m.call_up));
    std::int64_t wake = at_next_wakeup_ms(m);
    check(wake == -1 || wake >= m.plus_ms);
  }
  return 0;
}
