#include "services/protocol_menu.h"

#include <cstdlib>
#include <string>

#include "input/caller_io.h"
#include "state/host_state.h"

namespace {

constexpr std::size_t kMenuWidth = 56;

// blanks, the text, blanks up to the menu's width, CR LF.
std::string filled(std::size_t blanks, std::string_view text) {
  std::string line(blanks, ' ');
  line += text;
  // Longer text is neither cut nor padded.
  if (line.size() < kMenuWidth) line.append(kMenuWidth - line.size(), ' ');
  return line + "\r\n";
}

// The number as the old host read it: leading blanks, a sign, digits.
int as_number(const std::string& text) { return std::atoi(text.c_str()); }

}  // namespace

void show_protocol_menu(HostState& hs) {
  say(hs, filled(0, ""));
  say(hs, filled(22, "Select a File Transfer Protocol : "));
  say(hs, filled(0, ""));
  say(hs, filled(26, "1) XModem / XModem CRC"));
  say(hs, filled(26, "2) 1K-XModem"));
  for (int i = 0; i <= hs.tables.protocol_count && i < kMaxProtocols; ++i) {
    say(hs, std::string(26, ' ') + std::to_string(i + 3) + ")" +
                hs.tables.protocols[static_cast<std::size_t>(i)].name.str() + "\r\n");
  }
  say(hs, filled(0, ""));
  say(hs, filled(26, "9) Abort Transfer"));
  say(hs, filled(0, ""));
  say(hs, std::string(22, ' ') + "Enter a number : ");
}

std::int16_t ask_protocol(HostState& hs, int* choice) {
  show_protocol_menu(hs);
  std::string answer;
  std::int16_t r = read_line(hs, 1, answer, kEchoChars, 60000);
  *choice = as_number(answer);
  return r;
}

bool is_protocol_choice(const HostState& hs, int choice) {
  return choice >= 1 && choice <= 2 + (hs.tables.protocol_count + 1) && choice != 9;
}
