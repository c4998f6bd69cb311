#pragma once
// The Hayes dialogue over the serial port: sending commands and caller text,
// reading one response line into hs.response, taking a connection's speed
// from its CONNECT message, the +++ escape and the hang-up.

#include <cstdint>
#include <string_view>

struct HostState;
struct SerialPort;

// Queues every character of text on hs.port, waiting for room as long as it
// takes (the time-out only restarts that wait). After every 83 characters of
// one call a CR LF is inserted.
void modem_send(HostState& hs, std::string_view text, std::int32_t timeout_ms);
// One character, then 50 ms, for each character: slow enough for any
// modem's command parser.
void modem_send_paced(HostState& hs, std::string_view text);
// Reads one response into hs.response (at most 127 characters; line ends are
// dropped, lines arriving within 100 ms of each other are joined). The read
// takes at most 127 bytes, line ends among them, and lasts at most its
// first time-out and a second more, whatever keeps arriving; a host told to
// end takes what has arrived and waits no longer.
void modem_read_response(HostState& hs, std::int32_t first_timeout_ms);
// Sets the port and hs.session.connect_baud from the CONNECT message in hs.response,
// reading up to five more responses; hs.session.connect_baud stays 0 when none gives
// a speed.
void modem_connect(HostState& hs);
// Guard time, "+++", guard time: back to command mode.
void modem_escape(HostState& hs);
void modem_hang_up(HostState& hs, SerialPort& port);

// The speed a CONNECT response names, 0 when it names none of the table's.
std::int32_t modem_connect_speed(std::string_view response);
