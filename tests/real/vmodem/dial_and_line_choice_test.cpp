/*
 * Checks how the modem reads the texts that users give it: dialled strings, line options and phone
 * book entries, plus the record line of a call. A dialled string becomes a list of addresses to
 * try in order, and an empty list when it cannot be read. The option parsers instead return false
 * with a message that names --line. The dial and line tables are test parameters, so each row runs
 * and fails as a test of its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "real/vmodem/call_record.h"
#include "real/vmodem/dial_string.h"
#include "real/vmodem/line_choice.h"

namespace {

struct DialCase {
  const char* dial;
  std::vector<std::string> targets;  // host:port, in the order tried
};

class DialCandidates : public ::testing::TestWithParam<DialCase> {};

TEST_P(DialCandidates, ReadTheDialString) {
  const DialCase& c = GetParam();
  // The first number is stored with a hyphen but dialled below both with and without it, so
  // hyphens must not matter in the lookup.
  std::vector<PhoneBookEntry> book = {{"555-1234", "bbs.example.org:2323"}, {"77", "[::1]:23"}};
  std::vector<std::string> got;
  for (const DialTarget& t : dial_candidates(c.dial, book)) got.push_back(format_host_port(t));
  EXPECT_EQ(got, c.targets);
}

// A leading T or P may be the tone or pulse letter of a dial command or the start of a host name.
// Before a digit or a bracket it is simply dropped; before a name both readings are tried, the
// shortened one first, so telnet.example.org:23 yields elnet.example.org:23 and then itself. A
// trailing semicolon is dropped. Without a phone book match the string needs a host and a port
// from 1 to 65535.
const DialCase kDials[] = {
    {"127.0.0.1:2323", {"127.0.0.1:2323"}},
    {"T127.0.0.1:2323", {"127.0.0.1:2323"}},
    {"P127.0.0.1:2323", {"127.0.0.1:2323"}},
    {"t10.0.0.2:23;", {"10.0.0.2:23"}},
    {"Tbbs.example.org:23", {"bbs.example.org:23", "Tbbs.example.org:23"}},
    {"telnet.example.org:23", {"elnet.example.org:23", "telnet.example.org:23"}},
    {"[::1]:2323", {"[::1]:2323"}},
    {"T[fe80::1]:23", {"[fe80::1]:23"}},
    {"T5551234", {"bbs.example.org:2323"}},
    {"555-1234", {"bbs.example.org:2323"}},
    {"T77", {"[::1]:23"}},
    {"T5550000", {}},
    {"", {}},
    {"T", {}},
    {"host", {}},
    {"host:", {}},
    {"host:0", {}},
    {"host:65536", {}},
    {"host:12ab", {}},
    {":23", {}},
    {"ho st:23", {}},
    {"a/b:23", {}},
    {"[]:23", {}},
    {"[zz]:23", {}},
};

INSTANTIATE_TEST_SUITE_P(Table, DialCandidates, ::testing::ValuesIn(kDials));

// In a row that must fail, only text and ok count. For a device, address holds its path and port
// is not compared.
struct ChoiceCase {
  const char* text;
  bool ok;
  int com;
  LineKind kind;
  const char* address;  // or the device
  std::uint16_t port;
};

class LineOption : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(LineOption, Parses) {
  const ChoiceCase& c = GetParam();
  LineChoice s;
  std::string err;
  // Stops here on an unexpected result, so the fields of a choice that was not parsed are never
  // compared.
  ASSERT_EQ(parse_line_option(c.text, &s, &err), c.ok) << err;
  if (!c.ok) {
    EXPECT_NE(err.find("--line"), std::string::npos);
    return;
  }
  EXPECT_EQ(s.com, c.com);
  EXPECT_EQ(s.kind, c.kind);
  if (c.kind == LineKind::device) {
    EXPECT_EQ(s.device, c.address);
  } else {
    EXPECT_EQ(s.address, c.address);
    EXPECT_EQ(s.port, c.port);
  }
}

// COM and the kind are read in either case, and tcp means a telnet line. COM4 is accepted while
// COM0 and COM5 are not, and COM12 must not pass as COM1 with something after it. The port follows
// the last colon, so [::]:2323 gives the address :: without its brackets; an empty host or port
// 70000 fails.
const ChoiceCase kChoices[] = {
    {"COM1=tcp:127.0.0.1:2323", true, 1, LineKind::telnet, "127.0.0.1", 2323},
    {"COM2=tcp:0.0.0.0:23", true, 2, LineKind::telnet, "0.0.0.0", 23},
    {"com4=raw:localhost:9000", true, 4, LineKind::raw, "localhost", 9000},
    {"COM3=TCP:[::]:2323", true, 3, LineKind::telnet, "::", 2323},
    {"COM1=/dev/ttyUSB0", true, 1, LineKind::device, "/dev/ttyUSB0", 0},
    {"COM5=tcp:127.0.0.1:2323", false, 0, LineKind::telnet, "", 0},
    {"COM0=tcp:127.0.0.1:2323", false, 0, LineKind::telnet, "", 0},
    {"LPT1=tcp:127.0.0.1:2323", false, 0, LineKind::telnet, "", 0},
    {"COM1", false, 0, LineKind::telnet, "", 0},
    {"COM1=", false, 0, LineKind::telnet, "", 0},
    {"COM1=udp:127.0.0.1:2323", false, 0, LineKind::telnet, "", 0},
    {"COM1=tcp:127.0.0.1", false, 0, LineKind::telnet, "", 0},
    {"COM1=tcp:127.0.0.1:70000", false, 0, LineKind::telnet, "", 0},
    {"COM1=tcp::2323", false, 0, LineKind::telnet, "", 0},
    {"COM12=tcp:127.0.0.1:2323", false, 0, LineKind::telnet, "", 0},
};

INSTANTIATE_TEST_SUITE_P(Table, LineOption, ::testing::ValuesIn(kChoices));

// The COM number is the caller's to choose; the address is the loopback one, so by default only
// programs on the same machine can ring.
TEST(LineChoice, DefaultIsTheVirtualModemOnTheDemoPort) {
  LineChoice s = default_line_choice(2);
  EXPECT_EQ(s.com, 2);
  EXPECT_EQ(s.kind, LineKind::telnet);
  EXPECT_EQ(s.address, "127.0.0.1");
  EXPECT_EQ(s.port, 2323);
}

// Single digits are padded to two, and a time given without an offset prints +00:00.
TEST(CallRecord, OneLinePerCall) {
  EXPECT_EQ(format_call_record(WallTime{1994, 3, 5, 8, 2, 1, 6}, "telnet", "127.0.0.1:40112", "busy"),
            "1994-03-05T08:02:01+00:00 telnet 127.0.0.1:40112 busy");
}

TEST(PhoneLine, NumbersOfThePhoneBook) {
  struct Case {
    const char* text;
    bool phone;  // not a COM port's line
    bool ok;
    const char* number;
    const char* address;
  };
  const Case cases[] = {
      {"5551212=127.0.0.1:2324", true, true, "5551212", "127.0.0.1:2324"},
      {"555-1212=bbs.example.org:23", true, true, "555-1212", "bbs.example.org:23"},
      {"77=[::1]:2323", true, true, "77", "[::1]:2323"},
      {"COM1=tcp:127.0.0.1:2323", false, false, "", ""},
      {"5551212", true, false, "", ""},
      {"5551212=127.0.0.1", true, false, "", ""},
      {"host=127.0.0.1:23", true, false, "", ""},
      {"=127.0.0.1:23", true, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_phone_line(c.text), c.phone);
    if (!c.phone) continue;
    PhoneBookEntry e;
    std::string err;
    EXPECT_EQ(parse_phone_line(c.text, &e, &err), c.ok) << err;
    if (c.ok) {
      EXPECT_EQ(e.number, c.number);
      EXPECT_EQ(e.address, c.address);
    } else {
      EXPECT_NE(err.find("--line"), std::string::npos);
    }
  }
}

}  // namespace
