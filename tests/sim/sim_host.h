#pragma once
// A host state on a simulated machine with its serial port open on the
// simulated line: the starting point of most line tests.

#include <memory>

#include "comm/serial_port.h"
#include "sim/sim_machine.h"
#include "state/host_state.h"

struct SimHost {
  explicit SimHost(HayesOptions modem_options = {}, std::uint16_t base = 0x3F8, std::int16_t vector = 12)
      : hs(std::make_unique<HostState>()), sim(*hs, std::move(modem_options)) {
    hs->port = port_open(*hs, base, vector);
  }
  ~SimHost() {
    if (hs->port) port_close(*hs);
  }
  SerialPort& port() { return *hs->port; }
  // Time since `start`, in virtual milliseconds.
  std::int64_t since(std::int64_t start) const { return sim.now() - start; }

  std::unique_ptr<HostState> hs;
  SimMachine sim;
};
