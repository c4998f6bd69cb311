// The throttle on its own: failed logons in, verdicts out, on plain times.

#include "real/vmodem/logon_throttle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::int64_t kMinute = 60000;

TEST(LogonThrottle, TheAddressOfACallerWithoutItsPort) {
  struct Case {
    const char* peer;
    const char* address;
  } cases[] = {
      {"10.0.0.5:4711", "10.0.0.5"},
      {"[2001:db8::1]:4711", "2001:db8::1"},
      {"[::1]:22", "::1"},
      // An IPv4 caller seen by a socket listening on both is that IPv4 address.
      {"[::ffff:10.0.0.5]:4711", "10.0.0.5"},
      {"[::ffff:a00:5]:4711", "::ffff:a00:5"},
      {"[::ffff:1:2:3]:1", "::ffff:1:2:3"},
      {"2001:db8::1", "2001:db8::1"},
      {"10.0.0.5", "10.0.0.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(caller_address(c.peer), c.address) << c.peer;
}

TEST(LogonThrottle, OnlyANameOfNoAccountAndAWrongPasswordCount) {
  EXPECT_TRUE(is_counted_logon_failure("logon-failed name=\"JOHN DOE\" why=\"no such account\""));
  EXPECT_TRUE(is_counted_logon_failure("logon-failed name=\"JOHN SMITH\" why=\"wrong password\""));
  EXPECT_TRUE(is_counted_logon_failure("logon-failed name=JOHN why=\"wrong password\""));
  EXPECT_FALSE(is_counted_logon_failure("logon-failed why=\"no name\""));
  EXPECT_FALSE(is_counted_logon_failure("logon-failed name=\"JOHN SMITH\" why=\"no password\""));
  EXPECT_FALSE(is_counted_logon_failure("logon account=\"JOHN SMITH\" level=5"));
  EXPECT_FALSE(is_counted_logon_failure("logon-failedx why=\"wrong password\""));
  // The modem's own words after a hang-up, read as a name.
  EXPECT_FALSE(is_counted_logon_failure("logon-failed name=\"NO CARRIER\" why=\"no such account\""));
}

// One address through its failures, its refusal and past it; the steps are
// the table.
TEST(LogonThrottle, ThreeFailuresWithinTenMinutesRefuseForFifteen) {
  struct Step {
    std::int64_t at_ms;
    bool fails;            // a failed logon now; else only the question
    bool begins;           // the failure begins a refusal
    std::int64_t refused;  // what the door is told then
  } steps[] = {
      {0, true, false, 0},
      {4 * kMinute, true, false, 0},
      {9 * kMinute, true, true, 15 * kMinute},  // the third within ten minutes
      {10 * kMinute, false, false, 14 * kMinute},
      {24 * kMinute - 1, false, false, 1},
      {24 * kMinute, false, false, 0},  // expired
      // The count starts afresh.
      {25 * kMinute, true, false, 0},
      {26 * kMinute, true, false, 0},
      {40 * kMinute, false, false, 0},
  };
  LogonThrottle t;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at_ms);
    if (s.fails) {
      EXPECT_EQ(throttle_failed_logon(t, "10.0.0.5", s.at_ms), s.begins);
    }
    EXPECT_EQ(throttle_refused_ms(t, "10.0.0.5", s.at_ms), s.refused);
    EXPECT_EQ(throttle_refused_ms(t, "10.0.0.6", s.at_ms), 0);
  }
}

// The window slides: failures older than ten minutes no longer count.
TEST(LogonThrottle, TheWindowSlides) {
  LogonThrottle t;
  for (std::int64_t at : {0 * kMinute, 6 * kMinute, 12 * kMinute, 17 * kMinute})
    EXPECT_FALSE(throttle_failed_logon(t, "2001:db8::1", at)) << at;
  EXPECT_EQ(throttle_refused_ms(t, "2001:db8::1", 17 * kMinute), 0);
  // 12, 17 and 21 fall within ten minutes.
  EXPECT_TRUE(throttle_failed_logon(t, "2001:db8::1", 21 * kMinute));
  EXPECT_EQ(throttle_refused_ms(t, "2001:db8::1", 21 * kMinute), 15 * kMinute);
  EXPECT_EQ(throttle_refused_ms(t, "2001:db8::2", 21 * kMinute), 0);
}

TEST(LogonThrottle, TheNumbersAreSettingsAndNoneTurnsItOff) {
  LogonThrottle t;
  t.settings = ThrottleSettings{2, kMinute, 5 * kMinute};
  EXPECT_FALSE(throttle_failed_logon(t, "::1", 0));
  EXPECT_FALSE(throttle_failed_logon(t, "::1", kMinute));  // the first is out of the window
  EXPECT_TRUE(throttle_failed_logon(t, "::1", kMinute + 100));
  EXPECT_EQ(throttle_refused_ms(t, "::1", kMinute + 100), 5 * kMinute);

  LogonThrottle off;
  off.settings.failures = 0;
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(throttle_failed_logon(off, "::1", i));
  EXPECT_EQ(throttle_refused_ms(off, "::1", 10), 0);
  EXPECT_TRUE(off.addresses.empty());
}

// A storm of addresses fills the table to its cap and no further: the one
// heard of longest ago goes first, refused or not.
TEST(LogonThrottle, TheTableIsCappedOldestOut) {
  LogonThrottle t;
  t.settings.capacity = 8;
  t.settings.failures = 1;
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(throttle_failed_logon(t, "10.0.1." + std::to_string(i), i));
    EXPECT_LE(t.addresses.size(), 8u);
  }
  for (int i = 0; i < 92; ++i) EXPECT_EQ(throttle_refused_ms(t, "10.0.1." + std::to_string(i), 100), 0) << i;
  for (int i = 92; i < 100; ++i) EXPECT_GT(throttle_refused_ms(t, "10.0.1." + std::to_string(i), 100), 0) << i;
}

TEST(LogonThrottle, TheRefusedCallerIsToldTheMinutesLeftOnOneLine) {
  EXPECT_EQ(throttle_refusal_text(15 * kMinute),
            "\r\nToo many failed logons from your address. Please call again in 15 minutes.\r\n");
  EXPECT_EQ(throttle_refusal_text(14 * kMinute + 1), throttle_refusal_text(15 * kMinute));
  EXPECT_NE(throttle_refusal_text(1).find(" in 1 minute."), std::string::npos);
}

}  // namespace
