// The record of calls on its own: the line's form, and when the hang-up line
// of a call the host served is written.

#include "real/vmodem/call_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>

#include "base/record_fields.h"
#include "real/system_clock.h"

namespace {

// The reading is already local time and the offset is only printed after it, so each row shows
// 22:53:10. One sign covers hours and minutes: -(5 * 3600 + 30 * 60) is -19800 s and prints as
// -05:30. An empty door or address becomes "-", and a space or line feed inside one becomes "_",
// so the first three spaces of a line end its time, door and address.
TEST(CallRecordLine, TimeWithItsOffsetDoorAddressEvent) {
  struct Case {
    int offset_s;
    const char* door;
    const char* peer;
    const char* line;
  } cases[] = {
      {0, "telnet", "127.0.0.1:40112", "2027-01-02T22:53:10+00:00 telnet 127.0.0.1:40112 busy"},
      {3600, "raw", "[::1]:5000", "2027-01-02T22:53:10+01:00 raw [::1]:5000 busy"},
      {-(5 * 3600 + 30 * 60), "telnet", "10.0.0.1:1", "2027-01-02T22:53:10-05:30 telnet 10.0.0.1:1 busy"},
      // Each stays one field.
      {0, "", "", "2027-01-02T22:53:10+00:00 - - busy"},
      {0, "tel net", " host:1\n", "2027-01-02T22:53:10+00:00 tel_net _host:1_ busy"},
  };
  for (const Case& c : cases) {
    WallTime t{2027, 1, 2, 22, 53, 10, 6, c.offset_s};
    EXPECT_EQ(format_call_record(t, c.door, c.peer, "busy"), c.line);
  }
}

// The field brings its own leading space, so fields can be strung together after an event's name.
// An empty value, or one with a space, a quote or an equals sign, is put in quotes, with quotes
// and backslashes escaped. CR and LF become one question mark each, which keeps the record at one
// line per event.
TEST(CallRecordLine, FieldsAToolCanSplit) {
  struct Case {
    const char* value;
    const char* field;
  } cases[] = {
      {"README.TXT", " file=README.TXT"},
      {"JOHN SMITH", " file=\"JOHN SMITH\""},
      {"", " file=\"\""},
      {"a\"b\\c", " file=\"a\\\"b\\\\c\""},
      {"k=v", " file=\"k=v\""},
      {"two\r\nlines", " file=\"two??lines\""},
  };
  for (const Case& c : cases) EXPECT_EQ(record_field("file", c.value), c.field) << c.value;
  EXPECT_EQ(record_field("bytes", std::int64_t{-1}), " bytes=-1");
}

// The machine's clock says how far its zone is ahead of UTC, so that the
// record's times name their zone.
TEST(SystemClockZone, TheReadingCarriesTheZonesOffset) {
  const char* was = std::getenv("TZ");
  // Copied, because setenv may overwrite what getenv's pointer refers to. An unset TZ is kept
  // apart from an empty one, as the two are put back differently.
  const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
  // POSIX counts a TZ offset westward, the reverse of utc_offset_s: "XST-05:30" lies ahead of UTC
  // and gives 19800, "YST+03" lies behind and gives -10800.
  struct Case {
    const char* tz;
    int offset_s;
  } cases[] = {{"UTC0", 0}, {"XST-05:30", 5 * 3600 + 30 * 60}, {"YST+03", -3 * 3600}};
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    // setenv changes only the environment; tzset makes the C library read the zone from it.
    tzset();
    EXPECT_EQ(SystemClock().local_time().utc_offset_s, c.offset_s) << c.tz;
  }
  // The zone belongs to the whole process, so tests that run later would otherwise see the last
  // row's.
  if (saved) setenv("TZ", saved->c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// Each test gets a fresh record on a file named after the process, so test processes running side
// by side do not share one. events() and line_with() read the file while the record is still open,
// so a line must have reached the file by the time the call that writes it returns.
class CallRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = testing::TempDir() + "call_record_" + std::to_string(getpid()) + ".txt";
    std::remove(path_.c_str());
    std::string err;
    ASSERT_TRUE(record_.open(path_, &err)) << err;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  // The events, each line without its time, door and address.
  std::string events() {
    std::ifstream in(path_);
    std::string out;
    for (std::string l; std::getline(in, l);) {
      for (int field = 0; field < 3; ++field) l.erase(0, l.find(' ') + 1);
      out += l + "\n";
    }
    return out;
  }
  // The whole line of the record that holds text.
  std::string line_with(const std::string& text) {
    std::ifstream in(path_);
    for (std::string l; std::getline(in, l);) {
      if (l.find(text) != std::string::npos) return l;
    }
    return "";
  }
  // second must stay within 0 to 59, as nothing carries over into the minute. The offset is left
  // out and counts as zero.
  WallTime at(int second) { return WallTime{2027, 1, 2, 22, 53, second, 6}; }

  std::string path_;
  CallRecord record_;
};

TEST_F(CallRecordTest, TheHostsReasonGivenBeforeItHangsUp) {
  record_.call_begins(at(0), "telnet", "127.0.0.1:40112", 1000);
  record_.call_event(at(5), "logon account=\"JOHN SMITH\" level=5");
  record_.call_reason(at(9), "off normally");
  EXPECT_EQ(events(), "logon account=\"JOHN SMITH\" level=5\n");
  // The call's length comes from the millisecond clock, not from the wall times, which are only
  // ten seconds apart here: 96999 - 1000 = 95999 ms, cut down to 95 s.
  record_.call_dropped(at(10), "host", 96999);
  record_.host_hung_up(at(10));
  record_.call_event(at(11), "logon account=\"LATE ONE\" level=1");  // the call is over
  EXPECT_EQ(events(), "logon account=\"JOHN SMITH\" level=5\nhangup by=host reason=\"off normally\" seconds=95\n");
  EXPECT_EQ(line_with("logon"), "2027-01-02T22:53:05+00:00 telnet 127.0.0.1:40112 logon account=\"JOHN SMITH\" level=5");
}

// When the caller drops first, the hang-up line is held back so that the host's events and reason
// can still come before it or into it. The length is fixed at the drop, (50000 - 1000) / 1000 =
// 49, while the line's time is second 52, when the reason came, not 49 or 53.
TEST_F(CallRecordTest, ACallerWhoHangsUpFirstWaitsForTheHostsReason) {
  record_.call_begins(at(0), "telnet", "127.0.0.1:40112", 1000);
  record_.call_dropped(at(49), "caller", 50000);
  // A new caller rings meanwhile; the host's events still belong to its call.
  record_.note(at(50), "telnet", "127.0.0.1:40999", "busy");
  record_.call_event(at(51), "download file=A.ZIP protocol=XModem bytes=0 seconds=0 outcome=failed");
  EXPECT_EQ(events(), "busy\ndownload file=A.ZIP protocol=XModem bytes=0 seconds=0 outcome=failed\n");
  record_.call_reason(at(52), "off abnormally");
  record_.host_hung_up(at(53));
  EXPECT_EQ(events(), "busy\ndownload file=A.ZIP protocol=XModem bytes=0 seconds=0 outcome=failed\n"
                      "hangup by=caller reason=\"off abnormally\" seconds=49\n");
  EXPECT_EQ(line_with("hangup"),
            "2027-01-02T22:53:52+00:00 telnet 127.0.0.1:40112 hangup by=caller reason=\"off abnormally\" seconds=49");
}

// Whichever of the three comes first ends the wait for a reason, and the line goes out without
// one. 7500 ms count as 7 seconds. The later reason and flush must neither change that line nor
// write a second.
TEST_F(CallRecordTest, AHangUpLineWithoutAReason) {
  struct Case {
    const char* what;
    void (*then)(CallRecord& r, const WallTime& t);
  } cases[] = {
      {"the host hangs up", [](CallRecord& r, const WallTime& t) { r.host_hung_up(t); }},
      {"the next call", [](CallRecord& r, const WallTime& t) { r.call_begins(t, "raw", "10.0.0.2:7", 90000); }},
      {"the line closes", [](CallRecord& r, const WallTime& t) { r.flush(t); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp has already opened this path for record_, which stays idle here; removing the file
    // lets each row's own record start from an empty one.
    std::remove(path_.c_str());
    CallRecord r;
    std::string err;
    ASSERT_TRUE(r.open(path_, &err));
    r.call_begins(at(0), "telnet", "127.0.0.1:40112", 0);
    r.call_dropped(at(7), "caller", 7500);
    EXPECT_EQ(events(), "");
    c.then(r, at(8));
    EXPECT_EQ(events(), "hangup by=caller seconds=7\n");
    r.call_reason(at(9), "off abnormally");  // too late: the line is written
    r.flush(at(9));
    EXPECT_EQ(events(), "hangup by=caller seconds=7\n");
  }
}

TEST_F(CallRecordTest, NothingOfTheHostsWithoutACall) {
  record_.call_event(at(1), "logon account=\"JOHN SMITH\" level=5");
  record_.call_reason(at(2), "off normally");
  record_.host_hung_up(at(3));
  record_.flush(at(4));
  EXPECT_EQ(events(), "");
}

}  // namespace
