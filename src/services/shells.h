#pragma once
// The S command's DOS shell: for a remote caller the operator's
// CVREMOTE.BAT on the caller's line, for the operator at the host's
// keyboard (S in a local session, Alt-C at a console prompt) a shell on the
// host's own terminal under a saved screen.
//
// CVREMOTE.BAT is a shell script, run as /bin/sh CVREMOTE.BAT PORT SPEED
// from an argument vector, never a command string. Its standard input,
// output and error are one terminal in the usual modes whose other side
// the host relays to and from the caller's line; when it ends, or the line
// drops, everything it started is ended with it.

struct HostState;

// Refused below the SHELL: level; the local shell in a local session;
// otherwise CVREMOTE.BAT from the caller's DOS current directory (else
// from PATH) with the port handed over until it and all it started have
// ended or the line drops. The session loop sets the port's speed again.
void dos_shell(HostState& hs);

// The operator's shell: the whole screen saved and blanked, "Type EXIT to
// return to program . . .", PROMPT=$P$$ in the environment, $SHELL (or
// /bin/sh) on the operator's terminal; afterwards PROMPT as it was (at most
// 20 characters, upper-cased) and the screen as it was.
void local_dos_shell(HostState& hs);
