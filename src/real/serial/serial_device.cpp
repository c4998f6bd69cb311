#include "real/serial/serial_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::unique_ptr<SerialDevice> SerialDevice::open(const std::string& path, std::string* err) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *err = path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    *err = path + ": not a serial device: " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
  // CLOCAL: the host watches carrier detect itself, and a lost carrier must
  // not turn the descriptor into a hung-up one.
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // VMIN 1: with O_NONBLOCK an empty read is EAGAIN, so 0 only means the
  // far side is gone (VMIN 0 would return 0 for "nothing yet").
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    *err = path + ": cannot set raw mode: " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<SerialDevice>(new SerialDevice(fd, path));
}

SerialDevice::~SerialDevice() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t SerialDevice::read(std::uint8_t* buf, std::size_t max) {
  if (max == 0 || hung_up_) return 0;
  for (;;) {
    ssize_t n = ::read(fd_, buf, max);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    // End of file, or EIO from a pty whose other side is closed.
    if (n == 0 || errno == EIO) hung_up_ = true;
    return 0;
  }
}

std::size_t SerialDevice::write(const std::uint8_t* buf, std::size_t n) {
  // A device that is gone takes bytes as a wire with nobody on it would:
  // the host's senders wait for room without limit and must not hang.
  if (hung_up_) return n;
  if (n == 0) return 0;
  for (;;) {
    ssize_t w = ::write(fd_, buf, n);
    if (w >= 0) {
      write_blocked_ = static_cast<std::size_t>(w) < n;
      return static_cast<std::size_t>(w);
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      write_blocked_ = true;
    } else if (errno == EIO) {
      hung_up_ = true;
      return n;
    }
    return 0;
  }
}

void SerialDevice::set_modem_control(bool dtr, bool rts) {
  // A device without modem lines refuses these; nothing to drive then.
  int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
  if (on) ::ioctl(fd_, TIOCMBIS, &on);
  if (off) ::ioctl(fd_, TIOCMBIC, &off);
}

int SerialDevice::modem_lines(bool* known) {
  int bits = 0;
  *known = ::ioctl(fd_, TIOCMGET, &bits) == 0;
  return bits;
}

bool SerialDevice::carrier_detect() {
  bool known = false;
  int bits = modem_lines(&known);
  if (!known) return !hung_up_;
  return (bits & TIOCM_CAR) != 0;
}

bool SerialDevice::ring_indicator() {
  bool known = false;
  int bits = modem_lines(&known);
  return known && (bits & TIOCM_RNG) != 0;
}

void SerialDevice::set_speed(std::int32_t bits_per_second) {
  if (bits_per_second > 0 && serial_set_bit_rate(fd_, bits_per_second)) speed_ = bits_per_second;
}

void SerialDevice::add_poll_fds(std::vector<pollfd>* fds) {
  short events = 0;
  if (input_wanted_ && !hung_up_) events |= POLLIN;
  if (write_blocked_ && !hung_up_) events |= POLLOUT;
  if (events) fds->push_back(pollfd{fd_, events, 0});
}

void SerialDevice::service(const std::vector<pollfd>& fds, std::int64_t now_ms) {
  last_turn_ms_ = now_ms;
  for (const pollfd& p : fds) {
    if (p.fd != fd_) continue;
    if (p.revents & POLLOUT) write_blocked_ = false;
    // A pty's master gone: POLLHUP without POLLIN stays set forever.
    if ((p.revents & POLLHUP) && !(p.revents & POLLIN)) hung_up_ = true;
  }
}
