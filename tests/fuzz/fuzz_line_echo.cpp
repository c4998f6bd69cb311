// The watch for the host's own bytes coming back, with sending, inputs
// beginning, forgetting and deliveries in any order and of any bytes: what
// it leaves is always the delivery with some bytes taken out, in order, and
// before any input began, or after a call is forgotten, it takes nothing.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/line_echo.h"

namespace {

bool in_order_within(const std::string& kept, const std::string& delivered) {
  std::size_t at = 0;
  for (char c : kept) {
    at = delivered.find(c, at);
    if (at == std::string::npos) return false;
    ++at;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LineEcho echo;
  bool armed = false;
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t op = data[i++];
    const std::size_t n = std::min<std::size_t>(op >> 2, size - i);
    std::string bytes(reinterpret_cast<const char*>(data + i), n);
    i += n;
    std::vector<std::uint8_t> buf(bytes.begin(), bytes.end());
    switch (op & 3) {
      case 0:
        line_echo_sent(echo, buf.data(), buf.size());
        break;
      case 1:
        line_echo_reading(echo, echo.sent_end);
        armed = true;
        if (n > 0) {
          line_echo_forget(echo);
          armed = false;
        }
        break;
      default: {
        const std::size_t kept = line_echo_take(echo, buf.data(), buf.size());
        if (kept > buf.size()) std::abort();
        const std::string left(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(kept));
        if (!in_order_within(left, bytes)) std::abort();
        if (!armed && kept != bytes.size()) std::abort();
        break;
      }
    }
  }
  return 0;
}
