#pragma once
// A program that takes the caller's line over, as a batch file on the old
// host took the serial port: the port is handed over (port_suspend), the
// program's terminal is relayed to and from the line itself (through the
// virtual modem's telnet layer when the line is telnet, so every byte value
// passes), its error output goes to the local console, and the port comes
// back (port_resume, port_configure at the connection speed) when it ends.
// A lost carrier hangs the program's terminal up.

#include <string>

struct HostState;
struct ProcessSpec;

// The program's exit status; -1 with *err when it could not be started.
int run_line_program(HostState& hs, const ProcessSpec& launch, std::string* err);
