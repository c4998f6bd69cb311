#pragma once
// What "--line COMn=..." says a COM port is: the virtual modem with telnet
// callers (tcp:ADDR:PORT), the same with raw TCP (raw:ADDR:PORT), or a real
// serial device (/dev/...).

#include <cstdint>
#include <string>
#include <string_view>

#include "real/vmodem/dial_string.h"

enum class LineKind : std::uint8_t { telnet, raw, device };

struct LineChoice {
  int com = 1;  // 1..4
  LineKind kind = LineKind::telnet;
  std::string address = "127.0.0.1";  // listening address of the virtual modem
  std::uint16_t port = 2323;
  std::string device;  // for a real serial device
};

// "COM2=tcp:0.0.0.0:2323"; false with a message in *err.
bool parse_line_option(std::string_view text, LineChoice* out, std::string* err);
// The part after "COMn=".
bool parse_line_target(std::string_view text, LineChoice* out, std::string* err);

// The line of a COM port that no --line names.
LineChoice default_line_choice(int com);

// "5551212=127.0.0.1:2324": a number the virtual modem dials as that
// address. False with a message in *err.
bool parse_phone_line(std::string_view text, PhoneBookEntry* out, std::string* err);
// Whether a --line value is a number of the phone book rather than a COM port.
bool is_phone_line(std::string_view text);
