#!/usr/bin/env bash
# The host's peak memory with a web caller: the demo host with the web door,
# a caller that loads the page, calls at /call, logs on, lists a directory,
# types a file and logs off; then the host's peak resident size (VmHWM).
# A figure, not pass or fail. Usage: bench/web_memory.sh CORVALEN_BINARY
set -euo pipefail
bin=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/e2e/lib.bash"
web_port=$(free_port)
start_demo_host "$bin" "$src" --web "127.0.0.1:$web_port"
await_listening "$web_port"
python3 - "$web_port" <<'PY'
import os, socket, sys, time

port = int(sys.argv[1])

def get(path):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    while s.recv(65536):
        pass
    s.close()

for page in ("/", "/xterm.js", "/xterm.css", "/addon-attach.js", "/addon-fit.js", "/page.js", "/page.css"):
    get(page)

s = socket.create_connection(("127.0.0.1", port))
s.sendall((f"GET /call HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
           f"Origin: http://127.0.0.1:{port}\r\n\r\n").encode())
buf = b""
while b"\r\n\r\n" not in buf:
    buf += s.recv(4096)
buf = buf.split(b"\r\n\r\n", 1)[1]
text = ""

def frames():
    global buf, text
    while len(buf) >= 2:
        n, at = buf[1] & 0x7F, 2
        if n == 126:
            if len(buf) < 4: return
            n, at = int.from_bytes(buf[2:4], "big"), 4
        elif n == 127:
            if len(buf) < 10: return
            n, at = int.from_bytes(buf[2:10], "big"), 10
        if len(buf) < at + n: return
        if buf[0] & 0x0F == 2:
            text += buf[at:at + n].decode("utf-8", "replace")
        buf = buf[at + n:]

def expect(what, seconds=30):
    global buf, text
    until = time.time() + seconds
    s.settimeout(0.5)
    while what not in text:
        if time.time() > until:
            sys.exit(f"never saw {what!r}; the screen ended with {text[-300:]!r}")
        try:
            data = s.recv(65536)
        except socket.timeout:
            continue
        if not data:
            sys.exit(f"the host hung up before {what!r}")
        buf += data
        frames()
    text = text[text.index(what) + len(what):]

def typed(line):
    payload = line.encode()
    mask = os.urandom(4)
    s.sendall(bytes([0x81, 0x80 | len(payload)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

expect("Enter First Name")
typed("guest caller guest\r")
expect("Press <ENTER> to Continue...")
time.sleep(1.2)
typed("\r")
expect("Select : ")
typed("L\r")
expect("Press <ENTER>")
typed("\r")
expect("Select : ")
typed("T README.TXT\r")
expect("Press <ENTER>")
typed("\r")
expect("Select : ")
typed("G\r")
expect("comment")
typed("N\r")
expect("Goodbye!")
PY
peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$HOST_PID/status")
echo "summary: host's peak memory with a web caller: $(awk -v k="$peak" 'BEGIN {printf "%.1f", k / 1024}') MiB (goal < 16 MiB)"
