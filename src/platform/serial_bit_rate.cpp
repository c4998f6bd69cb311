// termios2 lets a descriptor run at any bit rate. Its header clashes with
// <termios.h>, so it lives alone in this file.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cstdint>

#include "platform/serial_device.h"

extern "C" int ioctl(int fd, unsigned long request, ...);

bool serial_set_bit_rate(int fd, std::int32_t bits_per_second) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = static_cast<speed_t>(bits_per_second);
  t.c_ospeed = static_cast<speed_t>(bits_per_second);
  return ioctl(fd, TCSETS2, &t) == 0;
}
