#!/usr/bin/env bash
# Callers whose logons keep failing, against the real host listening on
# [::] at both doors: two failures from 127.0.0.1 and two from ::1 (a name
# of no account, a wrong password; two with --throttle-failures 2, as each
# failed call takes the host's own twenty seconds), then each address is
# refused with one line of text at the telnet door and, on the bare socket
# before any SSH, at the SSH door. A browser behind the web door's proxy
# fails twice as the address the proxy forwarded (without a port), and is
# then refused in a frame closed with 1008. The record of calls the host
# wrote goes through fail2ban-regex with the example filter, which finds
# the six failures and their hosts, and fail2ban reads the example jail on
# it.
set -euo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib.bash"
command -v fail2ban-regex >/dev/null || { echo "FAIL: fail2ban-regex missing (scripts/install-deps test)"; exit 1; }
ssh_port=$(free_port)
web_port=$(free_port)
HOST_LINE_ADDRESS='[::]' start_demo_host "$bin" "$src" --ssh "[::]:$ssh_port" --throttle-failures 2 \
  --web "127.0.0.1:$web_port" --web-proxy 127.0.0.1
await_listening "$ssh_port"
await_listening "$web_port"

python3 - "$HOST_PORT" "$ssh_port" "$web_port" <<'EOF2'
import base64, os, socket, struct, sys, time
port, ssh_port, web_port = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
IAC = 255

def fail(what):
    print("FAIL:", what)
    sys.exit(1)

def strip_telnet(data):
    out, i = bytearray(), 0
    while i < len(data):
        if data[i] == IAC and i + 1 < len(data):
            i += 3 if data[i + 1] in (251, 252, 253, 254) else 2
            continue
        out.append(data[i])
        i += 1
    return bytes(out)

def call(host, port, script):
    """Connects from host's loopback; for each (awaited, typed) pair waits
    for the text and types; returns all that came until the host closed."""
    s = socket.create_connection((host, port), timeout=30)
    got = b""
    steps = list(script)
    while True:
        if steps and steps[0][0].encode() in strip_telnet(got):
            s.sendall(steps.pop(0)[1].encode())
            continue
        try:
            data = s.recv(4096)
        except socket.timeout:
            fail("%s: nothing more after %r" % (host, strip_telnet(got)[-200:]))
        if not data:
            break
        got += data
    s.close()
    if steps:
        fail("%s: the host closed before %r; it said %r" % (host, steps[0][0], strip_telnet(got)[-300:]))
    return strip_telnet(got).decode("latin-1")

def web_call(forwarded, script):
    """A browser's call through a proxy that forwarded its address: the
    upgrade, then for each (awaited, typed) pair the text awaited in the
    binary frames and typed in a masked text frame; returns what the frames
    carried and the close code."""
    s = socket.create_connection(("127.0.0.1", web_port), timeout=30)
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall(("GET /call HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: http://127.0.0.1:%d\r\n"
               "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
               "Sec-WebSocket-Version: 13\r\nX-Forwarded-For: %s\r\n\r\n"
               % (web_port, web_port, key, forwarded)).encode())
    raw = b""
    while b"\r\n\r\n" not in raw:
        raw += s.recv(4096)
    head, raw = raw.split(b"\r\n\r\n", 1)
    if not head.startswith(b"HTTP/1.1 101"):
        fail("web: no upgrade: %r" % head)
    got, steps, code = b"", list(script), None
    while code is None:
        while len(raw) >= 2:
            n, at = raw[1] & 0x7F, 2
            if n == 126:
                if len(raw) < 4:
                    break
                n, at = struct.unpack(">H", raw[2:4])[0], 4
            elif n == 127:
                if len(raw) < 10:
                    break
                n, at = struct.unpack(">Q", raw[2:10])[0], 10
            if len(raw) < at + n:
                break
            opcode, payload, raw = raw[0] & 0x0F, raw[at:at + n], raw[at + n:]
            if opcode == 2:
                got += payload
            elif opcode == 8:
                code = struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else 1005
        if code is not None:
            break
        if steps and steps[0][0].encode() in got:
            typed, mask = steps.pop(0)[1].encode(), os.urandom(4)
            s.sendall(bytes([0x81, 0x80 | len(typed)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(typed)))
            continue
        try:
            data = s.recv(4096)
        except socket.timeout:
            fail("web: nothing more after %r" % got[-200:])
        if not data:
            break
        raw += data
    s.close()
    if steps:
        fail("web: the call closed before %r; it said %r" % (steps[0][0], got[-300:]))
    return got.decode("utf-8"), code

refused = "\r\nToo many failed logons from your address. Please call again in 15 minutes.\r\n"
no_account = [("Enter First Name", "John Doe x\r")]
wrong_password = [("Enter First Name", "Alice Member nope\r")]

for host in ("127.0.0.1", "::1"):
    for script in (no_account, wrong_password):
        text = call(host, port, script)
        if "registered here" not in text and "Invalid Logon" not in text:
            fail("%s: the logon did not fail as expected: %r" % (host, text[-300:]))
    text = call(host, port, [])
    if text != refused:
        fail("%s: the telnet door said %r" % (host, text))
    text = call(host, ssh_port, [])
    if text != refused:
        fail("%s: the SSH door said %r" % (host, text))
for script in (no_account, wrong_password):
    text, code = web_call("203.0.113.9", script)
    if "registered here" not in text and "Invalid Logon" not in text:
        fail("web: the logon did not fail as expected: %r" % text[-300:])
text, code = web_call("203.0.113.9", [])
if (text, code) != (refused, 1008):
    fail("web: the refused browser got %r, close %r" % (text, code))
print("ok callers")
EOF2

record=$HOST_DIR/calls.txt
fails=$(grep -c ' logon-failed ' "$record" || true)
[ "$fails" -eq 6 ] || { echo "FAIL: $fails failed logons in the record"; cat "$record"; exit 1; }
grep -q ' telnet 127\.0\.0\.1:[0-9]* throttle failures=2 minutes=15$' "$record" ||
  { echo "FAIL: no refusal begun for 127.0.0.1"; cat "$record"; exit 1; }
grep -q ' telnet \[::1\]:[0-9]* throttle failures=2 minutes=15$' "$record" ||
  { echo "FAIL: no refusal begun for ::1"; cat "$record"; exit 1; }
grep -q ' telnet 127\.0\.0\.1:[0-9]* throttled$' "$record" ||
  { echo "FAIL: the first refusal is not in the record"; cat "$record"; exit 1; }
grep -q ' web 203\.0\.113\.9 throttle failures=2 minutes=15$' "$record" ||
  { echo "FAIL: no refusal begun for the forwarded address"; cat "$record"; exit 1; }
! grep -q 'ffff:' "$record" || { echo "FAIL: an IPv4 caller written as IPv6"; cat "$record"; exit 1; }

filter=$src/examples/fail2ban/filter.d/corvalen.conf
hosts=$(fail2ban-regex -o ip "$record" "$filter" | sort | uniq -c | awk '{print $1, $2}' | tr '\n' ' ')
[ "$hosts" = "2 127.0.0.1 2 203.0.113.9 2 ::1 " ] || { echo "FAIL: fail2ban-regex found: $hosts"; cat "$record"; exit 1; }
summary=$(fail2ban-regex "$record" "$filter")
grep -q "^Lines: .* 6 matched" <<<"$summary" || { echo "FAIL: $summary"; exit 1; }

# The example jail as fail2ban reads it, on this record.
conf=$HOST_DIR/fail2ban
cp -r /etc/fail2ban "$conf"
cp "$filter" "$conf/filter.d/"
sed "s|^logpath .*|logpath  = $record|" "$src/examples/fail2ban/jail.d/corvalen.conf" >"$conf/jail.d/corvalen.conf"
jail=$(fail2ban-client -c "$conf" -d 2>&1)
for want in "['set', 'corvalen', 'addlogpath', '$record', 'head']" "['start', 'corvalen']"; do
  grep -qF "$want" <<<"$jail" || { echo "FAIL: fail2ban's reading of the jail has no $want"; grep corvalen <<<"$jail"; exit 1; }
done
echo ok
