#include "platform/console.h"

void StreamConsole::put_text(std::string_view text) {
  for (char c : text) {
    if (c != '\r') std::fputc(static_cast<unsigned char>(c), out_);
  }
  std::fflush(out_);
}
