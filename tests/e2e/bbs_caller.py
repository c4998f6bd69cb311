#!/usr/bin/env python3
"""A scripted caller for the end-to-end tests: logs on to a host of ours,
gives a download or upload command, then hands the line to a transfer
program (lrzsz) on its standard input and output.

With --telnet it speaks telnet (BINARY both ways) and relays the program's
bytes through the telnet layer: 0xFF is doubled out and undoubled in.
With --ssh it calls the host's SSH door on PORT through OpenSSH's own client
(ssh -e none -tt, its standard input and output pipes of ours): the bytes
pass as they are, both ways.

usage: bbs_caller.py [--telnet|--ssh] PORT LOGON JOB [JOB...]
where each JOB is: COMMAND PROTOCOL PROGRAM ARGS... ;
(the jobs run one after the other in one call; ';' ends a job's program).
A PROGRAM written with a leading '!' is expected to fail: its transfer must
end with a non-zero status, and the call goes on.
"""
import os
import select
import socket
import subprocess
import sys
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
WANTED = {0, 1, 3}  # BINARY, ECHO, SGA


class SshLine:
    """OpenSSH's client on the host's SSH door, used as a socket is."""

    def __init__(self, port):
        home = os.environ.get("BBS_CALLER_HOME") or os.environ.get("HOME", "/tmp")
        self.proc = subprocess.Popen(
            ["ssh", "-e", "none", "-tt", "-F", "/dev/null", "-p", str(port),
             "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
             "-o", "IdentityFile=none", "-o", "IdentityAgent=none", "-o", "LogLevel=ERROR",
             "-o", "BatchMode=yes", "guest@127.0.0.1"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0, env=dict(os.environ, HOME=home))
        self.out = self.proc.stdout.fileno()

    def fileno(self):
        return self.out

    def sendall(self, data):
        self.proc.stdin.write(data)

    def recv(self, n):
        return os.read(self.out, n)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(30)


class Caller:
    def __init__(self, port, telnet, ssh=False):
        if ssh:
            self.sock = SshLine(port)
        else:
            self.sock = socket.create_connection(("127.0.0.1", port))
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.telnet = telnet
        self.text = b""
        self.state = 0  # telnet receive state: 0 data, 1 after IAC, 2 option, 3 in SB, 4 IAC in SB
        self.verb = 0

    def send(self, data):
        if self.telnet:
            data = data.replace(b"\xff", b"\xff\xff")
        self.sock.sendall(data)

    def decode(self, data):
        """Bytes the host sent, telnet commands answered and removed."""
        if not self.telnet:
            return data
        out = bytearray()
        for b in data:
            if self.state == 0:
                if b == IAC:
                    self.state = 1
                else:
                    out.append(b)
            elif self.state == 1:
                if b == IAC:
                    out.append(b)
                    self.state = 0
                elif b in (DO, DONT, WILL, WONT):
                    self.verb, self.state = b, 2
                elif b == SB:
                    self.state = 3
                else:
                    self.state = 0
            elif self.state == 2:
                if self.verb == DO:
                    self.sock.sendall(bytes([IAC, WILL if b in WANTED else WONT, b]))
                elif self.verb == WILL:
                    self.sock.sendall(bytes([IAC, DO if b in WANTED else DONT, b]))
                self.state = 0
            elif self.state == 3:
                self.state = 4 if b == IAC else 3
            else:
                self.state = 0 if b == SE else 3
        return bytes(out)

    def expect(self, what, timeout=40):
        """Waits for one of the texts (a str or a tuple); returns the one seen."""
        choices = (what,) if isinstance(what, str) else what
        end = time.time() + timeout
        while not any(w.encode() in self.text for w in choices):
            left = end - time.time()
            if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                sys.exit(f"never saw {what!r}; last: {self.text[-300:]!r}")
            data = self.sock.recv(65536)
            if not data:
                sys.exit(f"line dropped waiting for {what!r}; last: {self.text[-300:]!r}")
            self.text += self.decode(data)
        seen = min((w for w in choices if w.encode() in self.text), key=lambda w: self.text.index(w.encode()))
        self.text = self.text[self.text.index(seen.encode()) + len(seen):]
        return seen

    def to_menu(self):
        """Answers pauses until the menu prompt comes."""
        while self.expect(("Select :", "Press <ENTER> to Continue...")) != "Select :":
            time.sleep(1.2)  # the pause drains the line for a second first
            self.send(b"\r")

    def run_program(self, argv):
        """The program talks to the host through us until it ends."""
        prog = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        pin, pout = prog.stdin.fileno(), prog.stdout.fileno()
        # What the host sent after the prompt belongs to the program.
        taking = True  # the program still reads; once it has ended, the host's text is ours
        if self.text:
            os.write(pin, self.text)
            self.text = b""
        while True:
            ready = select.select([self.sock, pout], [], [], 0.2)[0]
            if pout in ready:
                data = os.read(pout, 65536)
                if not data:
                    break
                self.send(data)
            if self.sock in ready:
                data = self.sock.recv(65536)
                if not data:
                    break
                data = self.decode(data)
                if data and taking:
                    try:
                        os.write(pin, data)
                    except BrokenPipeError:
                        # The program ended after its last answer, which may
                        # still be in its output; what the host says next
                        # is for the menu that follows.
                        taking = False
                if data and not taking:
                    self.text += data
        return prog.wait()


def main():
    args = sys.argv[1:]
    telnet, ssh = args[0] == "--telnet", args[0] == "--ssh"
    if telnet or ssh:
        args = args[1:]
    port, logon, args = args[0], args[1], args[2:]
    c = Caller(int(port), telnet, ssh)
    c.expect("Enter First Name")
    c.send(logon.encode() + b"\r")
    while args:
        end = args.index(";")
        command, protocol, program, args = args[0], args[1], args[2:end], args[end + 1:]
        c.to_menu()
        c.send(command.encode() + b"\r")
        c.expect("Enter a number : ")
        c.send(protocol.encode() + b"\r")
        must_fail = program[0].startswith("!")
        if must_fail:
            program = [program[0][1:]] + program[1:]
        # The built-in protocols' window, or an external protocol's start.
        c.expect(("(CTRL-X to Abort)", "Start your Upload\r\n", "Start your Download\r\n"))
        if command.upper().startswith("D"):
            # The host's sender first waits for a second of quiet; a receiver
            # that starts at once has its first 'C' purged (rx repeats it only
            # after 14 s), so start it a moment later, as a person would.
            time.sleep(1.1)
        t0 = time.time()
        rc = c.run_program(program)
        print(f"{command}: {program[0]} took {time.time() - t0:.1f} s", file=sys.stderr)
        if must_fail and rc == 0:
            sys.exit(f"{program} succeeded where it should have failed")
        if not must_fail and rc != 0:
            sys.exit(f"{program} ended with {rc}")
    c.to_menu()


if __name__ == "__main__":
    main()
