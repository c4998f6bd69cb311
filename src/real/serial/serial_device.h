#pragma once
// A real serial device (/dev/ttyS0, /dev/ttyUSB0) with a modem on it, through
// termios: raw 8N1, the speed the port is set to, DTR and RTS on the modem
// control lines, carrier detect and ring indicator read from them. A device
// without modem lines (a pty) reports carrier present until its far side
// hangs up, and never a ring.

#include <memory>
#include <string>

#include "machine/line.h"

class SerialDevice : public Line {
 public:
  // Opens the device non-blocking and sets it raw; none and *err on failure.
  static std::unique_ptr<SerialDevice> open(const std::string& path, std::string* err);
  ~SerialDevice() override;
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  std::size_t read(std::uint8_t* buf, std::size_t max) override;
  std::size_t write(const std::uint8_t* buf, std::size_t n) override;
  void set_modem_control(bool dtr, bool rts) override;
  bool carrier_detect() override;
  bool ring_indicator() override;
  void set_speed(std::int32_t bits_per_second) override;
  void set_input_wanted(bool wanted) override { input_wanted_ = wanted; }

  void add_poll_fds(std::vector<pollfd>* fds) override;
  void service(const std::vector<pollfd>& fds, std::int64_t now_ms) override;
  // Carrier and ring are read, not signalled: a turn this often sees them.
  std::int64_t next_wakeup_ms() override { return last_turn_ms_ + kModemLinesMs; }
  static constexpr std::int64_t kModemLinesMs = 100;

  int fd() const { return fd_; }
  std::int32_t speed() const { return speed_; }
  bool hung_up() const { return hung_up_; }

 private:
  SerialDevice(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int modem_lines(bool* known);

  int fd_;
  std::string path_;
  std::int32_t speed_ = 0;
  bool input_wanted_ = true;
  bool write_blocked_ = false;  // the last write was short: wait for POLLOUT
  bool hung_up_ = false;        // the far side closed (no modem lines to tell)
  std::int64_t last_turn_ms_ = 0;
};

// Sets any bit rate on the descriptor, standard or not (7200, 14400).
bool serial_set_bit_rate(int fd, std::int32_t bits_per_second);
