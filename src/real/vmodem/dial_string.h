#pragma once
// What "ATD..." means on a TCP phone line: host:port (an IPv6 address in
// brackets), after the usual T or P modifier, or a number of the phone book.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DialTarget {
  std::string host;
  std::uint16_t port = 0;
  friend bool operator==(const DialTarget&, const DialTarget&) = default;
};

struct PhoneBookEntry {
  std::string number;   // as dialed: digits, blanks and dashes do not count
  std::string address;  // host:port
};

// Digits with the blanks, dashes, parentheses and commas people write
// between them (and * and #): a number, no address.
bool is_phone_number(std::string_view s);

// "host:port" or "[v6]:port", port 1..65535.
bool parse_host_port(std::string_view text, DialTarget* out);

// The targets a dial string may mean, the likely one first: a phone book
// number; then with a leading T or P taken as the tone/pulse modifier; then
// the string as typed (so "ATDtelnet.example:23" still reaches telnet.example).
// Empty when nothing in it names a target.
std::vector<DialTarget> dial_candidates(std::string_view dial, const std::vector<PhoneBookEntry>& book);

std::string format_host_port(const DialTarget& t);
