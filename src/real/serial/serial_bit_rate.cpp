// termios2 lets a descriptor run at any bit rate. Its header clashes with
// <termios.h>, so it lives alone in this file.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cstdint>

#include "real/serial/serial_device.h"

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace {

struct StandardRate {
  std::int32_t bps;
  tcflag_t code;
};
// Rates with a B constant are set by it, so that every termios reader sees
// them; any other goes by BOTHER.
constexpr StandardRate kStandardRates[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

}  // namespace

bool serial_set_bit_rate(int fd, std::int32_t bits_per_second) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  tcflag_t code = BOTHER;
  for (const StandardRate& r : kStandardRates) {
    if (r.bps == bits_per_second) code = r.code;
  }
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= code | (code << IBSHIFT);
  t.c_ispeed = static_cast<speed_t>(bits_per_second);
  t.c_ospeed = static_cast<speed_t>(bits_per_second);
  return ioctl(fd, TCSETS2, &t) == 0;
}
