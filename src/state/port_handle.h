#pragma once
// Ownership of an open serial port. port_close (comm/serial_port.h) drops
// its lines before it lets go; the deleter alone only frees it.

#include <memory>

struct SerialPort;

struct PortDeleter {
  void operator()(SerialPort* port) const;
};
using PortHandle = std::unique_ptr<SerialPort, PortDeleter>;
