/*
 * Reads the text of a --line option in its two forms: a COM port with what it is connected to, or
 * a phone number with the address it stands for. is_phone_line tells them apart, and each form has
 * its own parser. A parser that fails returns false with a message in err and leaves its result
 * untouched.
 */
#include "real/vmodem/line_choice.h"

#include "base/dos_text.h"

namespace {

std::string quoted(std::string_view s) {
  std::string q = "'";
  q += s;
  q += '\'';
  return q;
}

}  // namespace

LineChoice default_line_choice(int com) {
  LineChoice s;
  s.com = com;
  return s;
}

bool parse_line_target(std::string_view text, LineChoice* out, std::string* err) {
  if (!text.empty() && text.front() == '/') {
    out->kind = LineKind::device;
    out->device = std::string(text);
    return true;
  }
  LineKind kind;
  if (starts_with_folded(text, "tcp:")) {
    kind = LineKind::telnet;
  } else if (starts_with_folded(text, "raw:")) {
    kind = LineKind::raw;
  } else {
    *err = quoted(text) + ": expected tcp:ADDR:PORT, raw:ADDR:PORT or /dev/DEVICE";
    return false;
  }
  DialTarget t;
  // "tcp:" and "raw:" are both four characters long, so one offset serves either prefix.
  if (!parse_host_port(text.substr(4), &t)) {
    *err = quoted(text) + ": expected an address and a port 1-65535, as in tcp:127.0.0.1:2323";
    return false;
  }
  out->kind = kind;
  out->address = t.host;
  out->port = t.port;
  return true;
}

bool parse_line_option(std::string_view text, LineChoice* out, std::string* err) {
  std::size_t eq = text.find('=');
  // Without a '=', eq is npos and port is the whole text. The length test comes before port[3] is
  // read.
  std::string_view port = text.substr(0, eq);
  if (eq == std::string_view::npos || port.size() != 4 || !starts_with_folded(port, "com") ||
      port[3] < '1' || port[3] > '4') {
    *err = "--line " + quoted(text) + ": expected COM1 to COM4, as in COM1=tcp:127.0.0.1:2323";
    return false;
  }
  // Parsed into a fresh choice, so success replaces all of *out, and nothing from an earlier
  // choice remains.
  LineChoice s = default_line_choice(port[3] - '0');
  if (!parse_line_target(text.substr(eq + 1), &s, err)) {
    *err = "--line " + std::string(port) + ": " + *err;
    return false;
  }
  *out = s;
  return true;
}

// Sorts by prefix alone; the text may still be malformed, which is why parse_phone_line's message
// names both forms.
bool is_phone_line(std::string_view text) { return !starts_with_folded(text, "com"); }

bool parse_phone_line(std::string_view text, PhoneBookEntry* out, std::string* err) {
  const std::size_t eq = text.find('=');
  const std::string_view number = text.substr(0, eq);
  DialTarget t;
  if (eq == std::string_view::npos || !is_phone_number(number)) {
    *err = "--line " + quoted(text) + ": expected COMn=LINE or NUMBER=ADDR:PORT, as in 5551212=127.0.0.1:2324";
    return false;
  }
  if (!parse_host_port(text.substr(eq + 1), &t)) {
    *err = "--line " + quoted(text) + ": expected an address and a port 1-65535 after the number";
    return false;
  }
  out->number = std::string(number);
  // The address is stored rewritten ("host:0023" becomes "host:23"), while the number stays as
  // typed, since dial_candidates compares digits only.
  out->address = format_host_port(t);
  return true;
}
