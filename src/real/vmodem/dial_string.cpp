/*
 * Turns the text of a dial command into host:port targets, and a target back into text.
 * dial_candidates trims the text, then takes it either as a number, looked up in the phone book,
 * or as an address. Both ways end in parse_host_port, so a book entry with a malformed address
 * yields no target. Nothing is kept between calls.
 */
#include "real/vmodem/dial_string.h"

#include <cctype>

#include "base/dos_text.h"

namespace {

bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// At most five digits keep v at 99999 or below, so it cannot overflow before the range check;
// "00023" gives 23.
bool parse_port(std::string_view s, std::uint16_t* port) {
  if (s.empty() || s.size() > 5) return false;
  std::uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (v == 0 || v > 65535) return false;
  *port = static_cast<std::uint16_t>(v);
  return true;
}

// The digits of a phone number: what a modem would dial.
std::string number_digits(std::string_view s) {
  std::string d;
  for (char c : s)
    if ((c >= '0' && c <= '9') || c == '*' || c == '#') d.push_back(c);
  return d;
}

void add(std::vector<DialTarget>& out, const DialTarget& t) {
  for (const DialTarget& o : out)
    if (o == t) return;
  out.push_back(t);
}

}  // namespace

bool is_phone_number(std::string_view s) {
  bool digit = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '-' && c != '(' && c != ')' && c != ' ' && c != ',' && c != '*' && c != '#') {
      return false;
    }
  }
  return digit;
}

bool parse_host_port(std::string_view text, DialTarget* out) {
  // The last colon splits off the port: "[::1]:23" gives "[::1]" and 23. Without brackets,
  // "::1:23" fails below, since ':' is no name character.
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = text.substr(0, colon);
  std::uint16_t port = 0;
  if (!parse_port(text.substr(colon + 1), &port)) return false;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (host.empty()) return false;
    for (char c : host)
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
  } else {
    if (host.empty() || host.size() > 253) return false;
    for (char c : host)
      if (!name_char(c)) return false;
  }
  // Written only once every check has passed, so a failed parse leaves the target as it was.
  out->host = std::string(host);
  out->port = port;
  return true;
}

std::vector<DialTarget> dial_candidates(std::string_view dial, const std::vector<PhoneBookEntry>& book) {
  std::vector<DialTarget> out;
  while (!dial.empty() && (dial.back() == ';' || dial.back() == ' ')) dial.remove_suffix(1);
  while (!dial.empty() && dial.front() == ' ') dial.remove_prefix(1);
  std::string_view bare = dial;
  bool modifier = !dial.empty() && (ascii_upper(dial[0]) == 'T' || ascii_upper(dial[0]) == 'P');
  if (modifier) bare.remove_prefix(1);

  if (is_phone_number(bare)) {
    std::string digits = number_digits(bare);
    for (const PhoneBookEntry& e : book) {
      DialTarget t;
      // Both sides are cut to their digits, * and #, so "555-1212" in the book matches a dialed
      // "5551212". Entries that share a number each add their address, in book order.
      if (number_digits(e.number) == digits && parse_host_port(e.address, &t)) add(out, t);
    }
    return out;
  }
  DialTarget t;
  // "Tbbs.example:23" gives bbs.example:23 first, then Tbbs.example:23 from the last step. The
  // parse has succeeded here, so bare[0] exists.
  if (modifier && parse_host_port(bare, &t)) {
    add(out, t);
    // "T10.0.0.1" is only ever the modifier and an address; "Telnet.org"
    // may be a name of its own.
    if (!std::isalpha(static_cast<unsigned char>(bare[0]))) return out;
  }
  if (parse_host_port(dial, &t)) add(out, t);
  return out;
}

std::string format_host_port(const DialTarget& t) {
  // A colon in the host marks IPv6; the brackets let parse_host_port read the text back.
  bool v6 = t.host.find(':') != std::string::npos;
  return (v6 ? "[" + t.host + "]" : t.host) + ":" + std::to_string(t.port);
}
