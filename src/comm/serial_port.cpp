#include "comm/serial_port.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <new>

#include "comm/timers.h"
#include "machine/clock.h"
#include "machine/line.h"
#include "machine/machine.h"
#include "state/host_state.h"

namespace {

struct ComPort {
  std::uint16_t base;
  std::int16_t vector;
};
// COM1..COM4: base address and default vector (IRQ 4 or IRQ 3).
constexpr ComPort kComPorts[] = {{0x3F8, 12}, {0x2F8, 11}, {0x3E8, 12}, {0x2E8, 11}};

constexpr std::int32_t kUartClock = 115200;

std::uint16_t next_slot(std::uint16_t slot, std::uint16_t limit) {
  ++slot;
  return slot == limit ? 0 : slot;
}

// Stores n bytes after `head` (the slot used last), wrapping at limit, in at
// most two copies; the caller has made sure they fit. The new head.
template <std::size_t N>
std::uint16_t ring_store(std::array<std::uint8_t, N>& ring, std::uint16_t head, std::uint16_t limit,
                         const std::uint8_t* from, std::size_t n) {
  std::size_t first = next_slot(head, limit);
  const std::size_t run = std::min<std::size_t>(n, limit - first);
  std::copy_n(from, run, ring.begin() + static_cast<std::ptrdiff_t>(first));
  std::copy_n(from + run, n - run, ring.begin());
  return static_cast<std::uint16_t>(n - run > 0 ? n - run - 1 : first + run - 1);
}

// Copies n bytes out from after `tail` (the slot read last), wrapping; the
// caller advances the tail by what it used.
template <std::size_t N>
void ring_load(const std::array<std::uint8_t, N>& ring, std::uint16_t tail, std::uint16_t limit,
               std::uint8_t* to, std::size_t n) {
  std::size_t first = next_slot(tail, limit);
  const std::size_t run = std::min<std::size_t>(n, limit - first);
  std::copy_n(ring.begin() + static_cast<std::ptrdiff_t>(first), run, to);
  std::copy_n(ring.begin(), n - run, to + run);
}

std::uint16_t ring_advance(std::uint16_t slot, std::uint16_t limit, std::size_t n) {
  return static_cast<std::uint16_t>((slot + n) % limit);
}

void empty_rings(SerialPort& p) {
  p.rx_head = p.rx_tail = 0;
  p.tx_head = p.tx_tail = 0;
  p.output_stalled = false;
}

std::uint16_t held(std::uint16_t head, std::uint16_t tail, std::uint16_t limit) {
  return static_cast<std::uint16_t>(head >= tail ? head - tail : limit - tail + head);
}

void receive(SerialPort& p) {
  std::uint16_t room = static_cast<std::uint16_t>(p.rx_limit - 1 - port_rx_count(p));
  if (room == 0) {
    if (!p.input_paused) {
      p.input_paused = true;
      p.line->set_input_wanted(false);
    }
    return;
  }
  if (p.input_paused) {
    p.input_paused = false;
    p.line->set_input_wanted(true);
  }
  std::uint8_t buf[kPortRingSlots];
  const std::size_t n = p.line->read(buf, room);
  // The host's own bytes coming back are no input.
  const std::size_t kept = n > 0 ? line_echo_take(p.echo, buf, n) : 0;
  if (kept > 0) p.rx_head = ring_store(p.rx, p.rx_head, p.rx_limit, buf, kept);
  if (n == room) {
    p.input_paused = true;
    p.line->set_input_wanted(false);
  }
}

void transmit(SerialPort& p) {
  std::uint16_t count = port_tx_count(p);
  if (count == 0) {
    // The transmitter went idle: the transmit interrupt turns itself off.
    if (p.interrupt_enable & 0x02) p.interrupt_enable = 1;
    return;
  }
  // One write per turn: a block split over two writes costs a round trip.
  std::uint8_t buf[kPortRingSlots];
  ring_load(p.tx, p.tx_tail, p.tx_limit, buf, count);
  std::size_t taken = p.line->write(buf, count);
  line_echo_sent(p.echo, buf, taken);
  p.output_stalled = taken < count;
  p.tx_tail = ring_advance(p.tx_tail, p.tx_limit, taken);
  if (taken == count && (p.interrupt_enable & 0x02)) p.interrupt_enable = 1;
}

}  // namespace

std::uint16_t port_base_of(int com_port) {
  return com_port >= 1 && com_port <= 4 ? kComPorts[com_port - 1].base : 0;
}

std::int16_t port_default_vector(int com_port) {
  return com_port >= 1 && com_port <= 4 ? kComPorts[com_port - 1].vector : 0;
}

void PortDeleter::operator()(SerialPort* port) const { delete port; }

PortHandle port_open(HostState& hs, std::uint16_t base, std::int16_t vector) {
  assert(hs.machine != nullptr);
  if (hs.machine->line == nullptr) return nullptr;
  PortHandle p(new (std::nothrow) SerialPort);
  if (p == nullptr) return nullptr;
  p->base = base;
  empty_rings(*p);
  p->rx_limit = p->tx_limit = kPortRingSlots;
  p->irq_mask = static_cast<std::uint16_t>(1u << (static_cast<unsigned>(vector) % 8));
  p->vector = vector;
  p->line = hs.machine->line;
  return p;
}

void port_configure(HostState& hs, SerialPort& p, std::int32_t speed, char parity,
                    std::int16_t data_bits, std::int16_t stop_bits) {
  p.interrupt_enable = 0;
  // The UART's receive buffer is not read here: nothing the line holds is
  // ever discarded by a reconfiguration.
  if (speed > 0 && kUartClock / speed > 0) {
    p.divisor = static_cast<std::uint16_t>(kUartClock / speed);
    p.line->set_speed(kUartClock / p.divisor);
  }
  std::uint8_t format = 0;
  if (data_bits == 6) format = 1;
  if (data_bits == 7) format = 2;
  if (data_bits == 8) format = 3;
  if (stop_bits == 2) format |= 0x04;
  if (parity == 'O' || parity == 'o') format |= 0x08;
  if (parity == 'E' || parity == 'e') format |= 0x18;
  p.line_control = format;
  if (hs.settings.fax_modem == 1) p.fifo_off = true;
  port_set_modem_control(p, hs.settings.isdn ? kModemControlNoDtr : kModemControlOn);
  p.interrupt_enable = 1;
}

void port_close(HostState& hs) {
  SerialPort* p = hs.port.get();
  if (p == nullptr) return;
  p->interrupt_enable = 0;
  port_set_modem_control(*p, kModemControlOff);
  if (p->input_paused) p->line->set_input_wanted(true);
  hs.port.reset();
}

int port_put_byte(HostState& hs, std::uint8_t byte, SerialPort& p) {
  // Priming: the transmitter is wholly empty when the ring is empty and no
  // transmission is under way (the line took everything at the last turn):
  // then the byte goes straight out. Until the next turn finds the ring
  // empty the transmitter counts as busy.
  if (p.tx_head == p.tx_tail && !(p.interrupt_enable & 0x02) && hs.settings.tx_prime == 1 && !p.suspended) {
    if (p.line->write(&byte, 1) == 1) {
      line_echo_sent(p.echo, &byte, 1);
      p.interrupt_enable = 3;
      return 0;
    }
  }
  std::uint16_t slot = next_slot(p.tx_head, p.tx_limit);
  if (slot == p.tx_tail) return -1;
  p.tx[slot] = byte;
  p.tx_head = slot;
  if (!(p.interrupt_enable & 0x02)) p.interrupt_enable = 3;
  return 0;
}

int port_get_byte(SerialPort& p) {
  if (p.rx_head == p.rx_tail) return -1;
  p.rx_tail = next_slot(p.rx_tail, p.rx_limit);
  return p.rx[p.rx_tail];
}

int port_put_byte_wait(HostState& hs, std::uint8_t byte) {
  while (port_put_byte(hs, byte, *hs.port) != 0) {
    if (port_send_given_up(hs, *hs.port)) return -1;
    hs.machine->idle();
  }
  return 0;
}

std::size_t port_put_bytes(HostState& hs, const std::uint8_t* bytes, std::size_t n, SerialPort& p) {
  std::size_t i = 0;
  while (i < n) {
    // The first byte may go straight out (priming); the rest fill the ring.
    if (port_put_byte(hs, bytes[i], p) != 0) {
      // The ring is full: the transmitter takes it on to the line at once
      // when the line has room, as a UART's interrupt would, so a run longer
      // than the ring needs no turn of the pump per ring.
      if (p.output_stalled || p.suspended) break;
      transmit(p);
      if (p.output_stalled && port_tx_count(p) == p.tx_limit - 1) break;
      continue;
    }
    ++i;
    const std::size_t room = static_cast<std::size_t>(p.tx_limit - 1 - port_tx_count(p));
    const std::size_t run = std::min(n - i, room);
    if (run > 0) p.tx_head = ring_store(p.tx, p.tx_head, p.tx_limit, bytes + i, run);
    i += run;
  }
  return i;
}

int port_put_bytes_wait(HostState& hs, const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t done = 0; (done += port_put_bytes(hs, bytes + done, n - done, *hs.port)) < n;) {
    if (port_send_given_up(hs, *hs.port)) return -1;
    hs.machine->idle();
  }
  return 0;
}

bool port_send_given_up(HostState& hs, SerialPort& p) {
  if (hs.machine->termination() == 0) return false;
  const std::int64_t now = hs.machine->clock->monotonic_ms();
  if (p.ending_wait_since_ms < 0 || p.tx_tail != p.ending_tail) {
    p.ending_tail = p.tx_tail;
    p.ending_wait_since_ms = now;
    // Nothing else may wake a host whose line takes nothing; the host's
    // own waits are over now that it is ending.
    deadline_set(hs, static_cast<std::int32_t>(kEndingSendWaitMs));
    return false;
  }
  return now - p.ending_wait_since_ms >= kEndingSendWaitMs;
}

std::size_t port_take_ready(SerialPort& p, std::uint8_t* out, std::size_t max) {
  std::size_t taken = 0;
  while (taken < max && p.rx_head != p.rx_tail) {
    const std::size_t run = std::min<std::size_t>(max - taken, port_rx_count(p));
    ring_load(p.rx, p.rx_tail, p.rx_limit, out + taken, run);
    p.rx_tail = ring_advance(p.rx_tail, p.rx_limit, run);
    taken += run;
    // A ring that was full left bytes in the line: the receiver takes them
    // on at once, as a UART's interrupt would, rather than in a turn of its own.
    if (p.rx_head == p.rx_tail && p.input_paused && !p.suspended) receive(p);
  }
  return taken;
}

namespace {
int get_byte_wait(HostState& hs, SerialPort& p, std::int32_t ms) {
  deadline_set(hs, ms);
  for (;;) {
    int b = port_get_byte(p);
    if (b >= 0) return b;
    if (deadline_passed(hs)) return -1;
    hs.machine->idle();
  }
}

std::int64_t reading_ms(const ClockReading& r) { return std::int64_t{r.seconds} * 1000 + r.ms; }
}  // namespace

int port_get_byte_wait(HostState& hs, std::int32_t ms) { return get_byte_wait(hs, *hs.port, ms); }

int port_get_byte_or_end(HostState& hs, std::int32_t ms) {
  SerialPort& p = *hs.port;
  deadline_set(hs, ms);
  for (;;) {
    const int b = port_get_byte(p);
    if (b >= 0) return b;
    if (deadline_passed(hs) || hs.machine->termination() != 0) return -1;
    hs.machine->idle();
  }
}

void port_wait_sent(HostState& hs, SerialPort& p) {
  while (p.tx_head != p.tx_tail && !port_send_given_up(hs, p)) hs.machine->idle();
}

void port_drain_input(HostState& hs, SerialPort& p) {
  // Measured by clock readings of its own: the one deadline paces the quiet
  // second of each wait.
  std::int64_t end = reading_ms(clock_reading(hs)) + kDrainLimitMs;
  for (;;) {
    std::int64_t left = end - reading_ms(clock_reading(hs));
    // A host told to end does not wait for the line to fall quiet.
    if (left <= 0 || hs.machine->termination() != 0) return;
    if (get_byte_wait(hs, p, static_cast<std::int32_t>(std::min<std::int64_t>(1000, left))) == -1) return;
  }
}

int port_carrier(SerialPort& p) { return p.line->carrier_detect() ? 1 : 0; }

int port_ringing(SerialPort& p) { return p.line->ring_indicator() ? 1 : 0; }

int port_wait_carrier(HostState& hs, SerialPort& p) {
  port_set_modem_control(p, kModemControlOn);
  deadline_set(hs, 10000);
  for (;;) {
    if (p.line->carrier_detect()) return 1;
    if (deadline_passed(hs) || hs.machine->termination() != 0) return 0;
    hs.machine->idle();
  }
}

void port_read_speed(HostState& hs) {
  SerialPort& p = *hs.port;
  // The divisor the port runs at; one never programmed by the host (a
  // fax/modem line) is taken as the configured speed.
  std::int32_t speed = p.divisor != 0 ? kUartClock / p.divisor : hs.settings.baud_rate;
  hs.session.connect_baud = speed;
  port_configure(hs, p, speed, 'N', 8, 1);
}

void port_set_transparent(HostState& hs, SerialPort& p, bool on) {
  port_wait_sent(hs, p);
  p.line->set_transparent(on);
}

void port_suspend(HostState& hs, SerialPort& p) {
  port_wait_sent(hs, p);
  p.suspended = true;
  empty_rings(p);
  if (p.input_paused) {
    p.input_paused = false;
    p.line->set_input_wanted(true);
  }
}

void port_resume(HostState& /*hs*/, SerialPort& p) {
  empty_rings(p);
  p.suspended = false;
}

void port_echo_reading(SerialPort& p) { line_echo_reading(p.echo, p.echo.sent_end + port_tx_count(p)); }

void port_echo_forget(SerialPort& p) { line_echo_forget(p.echo); }

void port_echo_pause(SerialPort& p) { p.echo.paused = true; }

void port_set_modem_control(SerialPort& p, std::uint8_t value) {
  p.modem_control = value;
  p.line->set_modem_control((value & 0x01) != 0, (value & 0x02) != 0);
}

void port_service(SerialPort& p) {
  if (p.suspended || p.line == nullptr) return;
  receive(p);
  transmit(p);
}

std::uint16_t port_rx_count(const SerialPort& p) { return held(p.rx_head, p.rx_tail, p.rx_limit); }

std::uint16_t port_tx_count(const SerialPort& p) { return held(p.tx_head, p.tx_tail, p.tx_limit); }

std::string port_describe(const SerialPort& p) {
  std::string name = fmt::format("port at 0x{:03X}", p.base);
  for (int com = 1; com <= 4; ++com) {
    if (kComPorts[com - 1].base == p.base) name = fmt::format("COM{} at 0x{:03X}", com, p.base);
  }
  std::int32_t speed = p.divisor ? kUartClock / p.divisor : 0;
  return fmt::format("{}, vector {} (IRQ {}), {} bit/s, MCR 0x{:02X}, IER 0x{:02X}, rx {}, tx {}", name,
                     p.vector, p.vector - 8, speed, p.modem_control, p.interrupt_enable, port_rx_count(p),
                     port_tx_count(p));
}

bool port_service_due(const SerialPort& p) {
  if (p.suspended || p.line == nullptr) return false;
  if (port_tx_count(p) > 0 && !p.output_stalled) return true;
  return p.input_paused && port_rx_count(p) < p.rx_limit - 1;
}

void PortPumpSource::service(const std::vector<pollfd>& /*fds*/, std::int64_t /*now_ms*/) {
  if (hs_.port != nullptr) port_service(*hs_.port);
}

bool PortPumpSource::before_wait() {
  if (hs_.port == nullptr) return false;
  SerialPort& p = *hs_.port;
  if (p.suspended || p.line == nullptr || p.output_stalled) return false;
  const std::uint16_t held = port_tx_count(p);
  if (held == 0) return false;
  transmit(p);
  return port_tx_count(p) != held;
}

std::int64_t PortPumpSource::next_wakeup_ms() {
  // Now: a byte the host queued must not wait for poll()'s time-out.
  return hs_.port != nullptr && port_service_due(*hs_.port) ? 0 : -1;
}
