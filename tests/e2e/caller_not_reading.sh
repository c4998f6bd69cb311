#!/usr/bin/env bash
# A caller who presses RETURN at the logon prompt again and again and never
# reads what the host sends back (the welcome file, each time) cannot hold
# the line: once it has taken nothing for a minute the line drops, and the
# next caller is served.
set -euo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib.bash"
start_demo_host "$bin" "$src"

python3 - "$HOST_PORT" <<'EOF2'
import socket, sys, time
port = int(sys.argv[1])

def fail(what):
    print("FAIL:", what)
    sys.exit(1)

def prompt_seen(sock, limit):
    got, end = b"", time.time() + limit
    while b"Enter First Name" not in got and b"busy" not in got and time.time() < end:
        sock.settimeout(max(0.1, end - time.time()))
        try:
            data = sock.recv(4096)
        except socket.timeout:
            break
        if not data:
            break
        got += data
    return got

stalled = socket.socket()
stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
stalled.connect(("127.0.0.1", port))
if b"Enter First Name" not in prompt_seen(stalled, 30):
    fail("no logon prompt for the first caller")
# From here on it reads nothing.
stalled.setblocking(False)
sent = 0
try:
    for _ in range(20000):
        sent += stalled.send(b"\r" * 64)
except BlockingIOError:
    pass
start = time.time()
while True:
    if time.time() - start > 150:
        fail("the next caller was not served in 150 s")
    c = socket.create_connection(("127.0.0.1", port))
    got = prompt_seen(c, 150 - (time.time() - start))
    c.close()
    if b"Enter First Name" in got:
        break
    time.sleep(2)
print("next caller served after %.0f s" % (time.time() - start))
EOF2
grep -q ' hangup by=line reason="no logon"' "$HOST_DIR/calls.txt" ||
  { echo "FAIL: the record has no hang-up by the line"; cat "$HOST_DIR/calls.txt"; exit 1; }
echo ok
