#pragma once
// The host's serial port: two 1024-slot rings between the host and the Line,
// and the handful of operations the rest of the host reaches the line by.
// There is no UART under it; the "interrupt handler" is port_service(), run
// by the idle pump on every turn. Register values (interrupt enable, line
// control, modem control, divisor) are kept as the host programmed them, so
// the port behaves and prints as the DOS sysop knows it.

#include <array>
#include <cstdint>
#include <string>

#include "comm/line_echo.h"
#include "machine/pump.h"
#include "state/port_handle.h"

struct HostState;
class Line;

constexpr std::uint16_t kPortRingSlots = 1024;  // one slot always free: 1023 bytes

// Modem control register values.
constexpr std::uint8_t kModemControlOn = 0x0B;     // DTR, RTS, OUT2
constexpr std::uint8_t kModemControlNoDtr = 0x0A;  // RTS, OUT2
constexpr std::uint8_t kModemControlOff = 0x00;

struct SerialPort {
  std::uint16_t base = 0;      // I/O address of the UART, as configured
  std::uint16_t irq_mask = 0;  // 1 << (vector mod 8)
  std::int16_t vector = 0;     // interrupt vector (IRQ + 8)

  // Head and tail name the slot used last: advance, then store or read.
  std::array<std::uint8_t, kPortRingSlots> rx{};
  std::uint16_t rx_head = 0;  // written by port_service only
  std::uint16_t rx_tail = 0;  // written by port_get_byte only
  std::uint16_t rx_limit = kPortRingSlots;
  std::array<std::uint8_t, kPortRingSlots> tx{};
  std::uint16_t tx_head = 0;  // written by port_put_byte only
  std::uint16_t tx_tail = 0;  // written by port_service only
  std::uint16_t tx_limit = kPortRingSlots;

  // The UART's registers as last programmed.
  std::uint8_t interrupt_enable = 0;  // 0 off, 1 receiving, 3 transmitting too
  std::uint8_t line_control = 0;
  std::uint8_t modem_control = 0;
  std::uint16_t divisor = 0;  // 115200 / speed; 0 until configured
  bool fifo_off = false;      // fax/modem lines

  Line* line = nullptr;    // what the port drives
  bool suspended = false;  // handed over to another program
  bool input_paused = false;  // the receive ring is full; the line keeps the bytes
  bool output_stalled = false;  // the line took less than offered; it says when it has room
  LineEcho echo;  // what was sent, so that none of it is taken back as input
  // Once the host is told to end: where the transmit ring's tail stood when
  // a sender began to wait for room, and since when (-1: no wait yet).
  std::uint16_t ending_tail = 0;
  std::int64_t ending_wait_since_ms = -1;
};

// COM 1..4: the UART base address and the default interrupt vector.
std::uint16_t port_base_of(int com_port);
std::int16_t port_default_vector(int com_port);

// Allocates the port on hs.machine->line. None when memory is short or no
// line is set.
PortHandle port_open(HostState& hs, std::uint16_t base, std::int16_t vector);
void port_configure(HostState& hs, SerialPort& port, std::int32_t speed, char parity,
                    std::int16_t data_bits, std::int16_t stop_bits);
// Drops DTR and RTS and releases hs.port.
void port_close(HostState& hs);

int port_put_byte(HostState& hs, std::uint8_t byte, SerialPort& port);
int port_get_byte(SerialPort& port);
int port_put_byte_wait(HostState& hs, std::uint8_t byte);
int port_get_byte_wait(HostState& hs, std::int32_t ms);
// As port_get_byte_wait, but a host told to end (a termination signal) waits
// no longer: -1 as soon as the receive ring is empty.
int port_get_byte_or_end(HostState& hs, std::int32_t ms);
// A run of bytes as port_put_byte would take them one by one, but when the
// transmit ring fills, it goes on to the line at once if the line has room.
// How many were taken (fewer when the line takes no more).
std::size_t port_put_bytes(HostState& hs, const std::uint8_t* bytes, std::size_t n, SerialPort& port);
// All of the run, the pump turning while the line takes no more.
int port_put_bytes_wait(HostState& hs, const std::uint8_t* bytes, std::size_t n);
// Whether a sender waiting for room gives up what it has still to send:
// the host is told to end and the line has taken nothing of the ring for
// kEndingSendWaitMs. The waits that fill or empty the ring ask it, so a
// caller who stopped reading never holds the host past the time a service
// manager gives it to stop; the bytes were for no one.
constexpr std::int64_t kEndingSendWaitMs = 5000;
bool port_send_given_up(HostState& hs, SerialPort& p);
// Up to max bytes the receive ring holds, taken as port_get_byte would take
// them; how many.
std::size_t port_take_ready(SerialPort& port, std::uint8_t* out, std::size_t max);
void port_wait_sent(HostState& hs, SerialPort& port);
// Discards input until a second passes without a byte, or until
// kDrainLimitMs have passed, whichever comes first.
void port_drain_input(HostState& hs, SerialPort& port);
// The longest a drain lasts while bytes keep coming. Long enough for what an
// honest line still delivers once the host stops listening (a modem's
// connect chatter, the rest of a 1K-XModem block: 1029 bytes, about 4.3 s
// at 2400 bit/s) and the quiet second after it; short enough that a caller
// who keeps sending only delays the next prompt, never holds it back.
inline constexpr std::int32_t kDrainLimitMs = 6000;
int port_carrier(SerialPort& port);
int port_ringing(SerialPort& port);
// Raises DTR and waits up to 10 s for the carrier: 1 when it came, 0 when
// it did not or the host was told to end meanwhile.
int port_wait_carrier(HostState& hs, SerialPort& port);
void port_read_speed(HostState& hs);
// A transfer takes the line (on) or gives it back (off): what the host
// queued before goes to the line first, in the caller's character set, and
// from then on every byte passes as it is both ways (Line::set_transparent).
void port_set_transparent(HostState& hs, SerialPort& port, bool on);
void port_suspend(HostState& hs, SerialPort& port);
void port_resume(HostState& hs, SerialPort& port);

// A line input begins to read: from here on, what was sent before it and
// comes back is not taken as input (comm/line_echo.h).
void port_echo_reading(SerialPort& port);
// What was sent so far is no longer looked for, and nothing is until the
// next line input begins: the call is over, or a transfer has the line.
void port_echo_forget(SerialPort& port);
// While a transfer has the line: what is sent is not kept, as it would be
// forgotten when the transfer ends (port_echo_forget ends the pause too).
void port_echo_pause(SerialPort& port);

// Writes the modem control register: bit 0 DTR, bit 1 RTS onto the line.
void port_set_modem_control(SerialPort& port, std::uint8_t value);

// The "interrupt handler": moves what the line has into the receive ring
// (never more than fits: a full ring leaves the bytes in the line) and what
// the transmit ring holds to the line in one write.
void port_service(SerialPort& port);

// Bytes held in each ring.
std::uint16_t port_rx_count(const SerialPort& port);
std::uint16_t port_tx_count(const SerialPort& port);

// "COM2 at 0x2F8, vector 11 (IRQ 3), 2400 bit/s, MCR 0x0B, IER 0x01, rx 0, tx 0"
std::string port_describe(const SerialPort& port);

// Whether the port has work for the next turn at once: bytes in the
// transmit ring for a line that has room, or a receive ring that was full and
// has room again while the line holds more.
bool port_service_due(const SerialPort& port);

// The port's turn in the production pump: services hs.port when one is open.
class PortPumpSource : public PumpSource {
 public:
  explicit PortPumpSource(HostState& hs) : hs_(hs) {}
  void service(const std::vector<pollfd>& fds, std::int64_t now_ms) override;
  std::int64_t next_wakeup_ms() override;
  // What the host queued since the last turn goes on to the line, which
  // sends it before the pump waits; true when the ring gave up bytes.
  bool before_wait() override;

 private:
  HostState& hs_;
};
