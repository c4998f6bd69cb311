// What a UTF-8 caller types, read into code page 437, against anything the
// far end may send, in pieces of any size, with time passing and the
// translation switched on and off between them: no byte gives more than one
// byte to the host; off, every byte passes as it came; the pieces a read is
// cut into change nothing while no start outwaits its hold; and whatever the
// host sends a UTF-8 caller reads back as its own codes.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "real/vmodem/charset.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const std::uint8_t* u8(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

CharsetLine translating() {
  CharsetLine c;
  std::string none;
  charset_set_translating(c, true, none);
  return c;
}

// Cut into pieces read at one time, the bytes give what they give whole.
void pieces_change_nothing(FuzzedDataProvider& in) {
  const std::string bytes = in.ConsumeRandomLengthString(4096);
  CharsetLine whole = translating();
  std::string expected;
  charset_from_caller(whole, u8(bytes), bytes.size(), 0, expected);
  check(expected.size() <= bytes.size());

  CharsetLine cut = translating();
  std::string got;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, bytes.size() - at);
    charset_from_caller(cut, u8(bytes) + at, n, 0, got);
    at += n;
  }
  check(got == expected);
  check(charset_next_wakeup_ms(cut) == charset_next_wakeup_ms(whole));
}

// Reads, ticks and switches in any order on one line.
void any_order(FuzzedDataProvider& in) {
  CharsetLine c;
  std::int64_t now = 0;
  std::size_t taken = 0;
  std::string host;
  while (in.remaining_bytes() > 0) {
    now += in.ConsumeIntegralInRange<std::int64_t>(0, 2 * kCharsetHoldMs);
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0: {
        const std::string piece = in.ConsumeRandomLengthString(512);
        const std::size_t before = host.size();
        charset_from_caller(c, u8(piece), piece.size(), now, host);
        taken += piece.size();
        if (!c.translating) check(host.compare(before, std::string::npos, piece) == 0);
        break;
      }
      case 1:
        charset_tick(c, now);
        check(charset_next_wakeup_ms(c) == -1 || charset_next_wakeup_ms(c) > now);
        break;
      default: {
        const bool on = in.ConsumeBool();
        charset_set_translating(c, on, host);
        check(c.translating == on);
        if (!on) check(charset_next_wakeup_ms(c) == -1);
        break;
      }
    }
    check(host.size() <= taken);
  }
}

// The host's bytes, drawn for a UTF-8 caller, read back: each code as
// itself, but the glyphs of the control codes, which are keys here.
void drawn_reads_back(FuzzedDataProvider& in) {
  const std::string codes = in.ConsumeRemainingBytesAsString();
  const CharsetLine c = translating();
  std::string drawn;
  charset_to_caller(c, u8(codes), codes.size(), drawn);
  CharsetLine back = translating();
  std::string read;
  charset_from_caller(back, u8(drawn), drawn.size(), 0, read);
  check(read.size() == codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(codes[i]);
    const bool glyph = (b < 0x20 || b == 0x7F) && b != 0 && b != 7 && b != 8 && b != 9 && b != 10 &&
                       b != 13 && b != 27;
    check(read[i] == (glyph ? '?' : codes[i]));
  }
  check(charset_next_wakeup_ms(back) == -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: pieces_change_nothing(in); break;
    case 1: any_order(in); break;
    default: drawn_reads_back(in); break;
  }
  return 0;
}
