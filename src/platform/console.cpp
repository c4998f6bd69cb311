#include "platform/console.h"

void StreamConsole::put_text(std::string_view text) {
  for (char c : text) {
    // Plain lines for a journal: carriage returns, bells, backspaces and other
    // terminal controls have no place there.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\n' && c != '\t') continue;
    std::fputc(u, out_);
  }
  std::fflush(out_);
}
