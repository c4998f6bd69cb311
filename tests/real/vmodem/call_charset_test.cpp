// One call's character set between its question to the terminal and a
// transfer: what the modem's tests cannot reach in time.

#include "real/vmodem/call_charset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Call {
  CallCharset c;
  std::string to_host;
  std::string to_caller;

  void host(const std::string& s) {
    call_charset_to_caller(c, reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), to_caller);
  }
  void caller(const std::string& s, std::int64_t now) {
    call_charset_from_caller(c, reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), now, to_host, to_caller);
  }
};

// A transfer that takes the line while the question is open settles it as
// unanswered: the host's held text goes in the door's character set, what
// looked like the start of an answer is the caller's, and from then on the
// bytes pass as they are, also one that would have been a late answer.
TEST(CallCharset, ATransferWhileTheTerminalIsAskedSettlesItAsUnanswered) {
  Call k;
  call_charset_begin(k.c, DoorCharset{true, true}, 0, k.to_caller);
  EXPECT_EQ(k.to_caller, charset_probe_request());
  k.to_caller.clear();
  k.host("Caf\x82");
  EXPECT_EQ(k.to_caller, "");
  k.caller("a\x1b[1", 10);
  EXPECT_EQ(k.to_host, "");
  call_charset_set_transparent(k.c, true, 20, k.to_host, k.to_caller);
  EXPECT_EQ(k.to_caller, "Caf\u00e9");
  EXPECT_EQ(k.to_host, "a\x1b[1");
  EXPECT_EQ(call_charset_take_verdict(k.c), "detected charset=utf8 answer=none");
  k.to_host.clear();
  k.to_caller.clear();
  k.caller("\x1b[1;1R\xC3", 30);
  EXPECT_EQ(k.to_host, "\x1b[1;1R\xC3");
  k.host("\x82\x06");
  EXPECT_EQ(k.to_caller, "\x82\x06");
  call_charset_set_transparent(k.c, false, 40, k.to_host, k.to_caller);
  k.to_caller.clear();
  k.host("\x82");
  EXPECT_EQ(k.to_caller, "\u00e9");
  EXPECT_EQ(call_charset_take_verdict(k.c), "") << "the verdict is written once";
}

// The verdict came by the time-out; the answer that comes late is still
// taken out, and the call keeps the door's choice.
TEST(CallCharset, ALateAnswerIsTakenOutAndChangesNothing) {
  Call k;
  call_charset_begin(k.c, DoorCharset{false, true}, 0, k.to_caller);
  k.to_caller.clear();
  k.host("\xC9");
  EXPECT_EQ(call_charset_next_wakeup_ms(k.c), kCharsetProbeMs);
  call_charset_tick(k.c, kCharsetProbeMs, k.to_host, k.to_caller);
  EXPECT_EQ(k.to_caller, "\xC9");
  EXPECT_EQ(call_charset_take_verdict(k.c), "detected charset=cp437 answer=none");
  k.caller("\x1b[1;1Rhi", kCharsetProbeMs + 100);
  EXPECT_EQ(k.to_host, "hi");
  k.to_caller.clear();
  k.host("\xC9");
  EXPECT_EQ(k.to_caller, "\xC9");
  EXPECT_TRUE(call_charset_passes_from_caller(k.c)) << "the probe is done with the call";
}

}  // namespace
