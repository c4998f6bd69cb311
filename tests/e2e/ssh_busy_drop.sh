#!/usr/bin/env bash
# The SSH door on a held line and after callers who drop mid-handshake:
# while a telnet caller holds the line, an SSH caller (OpenSSH's client)
# gets the busy text on the channel and the channel closes; then callers
# who leave in the middle of the key exchange (after half a KEXINIT; after a
# whole one and half of the key exchange's own first message) leave the
# line free: the next SSH caller is answered and reaches the logon prompt.
# Once it has gone too, the host holds as many descriptors as it did
# before the first call.
set -euo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib.bash"
start_ssh_host "$bin" "$src"
ssh_port=$SSH_PORT
home=$SSH_HOME

HOME=$home timeout 120 python3 - "$HOST_PORT" "$ssh_port" "$HOST_DIR/calls.txt" "$src/tests/e2e" "$HOST_PID" <<'PY'
import os, select, socket, struct, subprocess, sys, time

telnet_port, ssh_port, calls = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
sys.path.insert(0, sys.argv[4])
from bbs_caller import SshLine  # noqa: E402
host_pid = int(sys.argv[5])


def descriptors():
    return sorted(os.listdir(f"/proc/{host_pid}/fd"), key=int)


idle_fds = descriptors()


def fail(what):
    sys.exit(f"FAIL: {what}")


def read_until(fd, what, timeout, got=b""):
    """Reads fd (a socket or an SSH line) until what arrives; what came, or None at EOF or time-out."""
    end = time.time() + timeout
    while what not in got:
        left = end - time.time()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return None
        data = fd.recv(4096)
        if not data:
            return None
        got += data
    return got


def record_has(text, times=1, timeout=20):
    """The record of calls holds text that many times, or does within the time-out."""
    end = time.time() + timeout
    while time.time() < end:
        if os.path.exists(calls) and open(calls).read().count(text) >= times:
            return True
        time.sleep(0.05)
    return False


# A telnet caller holds the line.
holder = socket.create_connection(("127.0.0.1", telnet_port))
if read_until(holder, b"Enter First Name", 40) is None:
    fail("the telnet caller never reached the logon prompt")

# The SSH caller meanwhile: the busy text, then the channel's end.
busy = SshLine(ssh_port)
told = read_until(busy, b"The line is busy. Please call again later.", 30)
if told is None:
    fail("the SSH caller was not told the line is busy")
try:
    busy.proc.wait(15)
except subprocess.TimeoutExpired:
    fail("the busy SSH caller's channel stayed open")
print("ok busy text at the SSH door")

holder.close()
if not record_has("hangup by=caller"):
    fail("the telnet caller's hang-up never reached the record")


def kexinit():
    """A client's KEXINIT packet, not encrypted, as the first one is."""
    names = [b"curve25519-sha256,diffie-hellman-group14-sha256", b"ssh-ed25519,rsa-sha2-256",
             b"aes128-ctr", b"aes128-ctr", b"hmac-sha2-256", b"hmac-sha2-256", b"none", b"none", b"", b""]
    payload = bytes([20]) + os.urandom(16) + b"".join(struct.pack(">I", len(n)) + n for n in names) + b"\0" + b"\0" * 4
    pad = 8 - (len(payload) + 5) % 8
    pad += 8 if pad < 4 else 0
    return struct.pack(">IB", len(payload) + pad + 1, pad) + payload + os.urandom(pad)


def dropping_caller(what, send_after_banner, wait_kexinit):
    s = socket.create_connection(("127.0.0.1", ssh_port))
    s.sendall(b"SSH-2.0-DropTest_1.0\r\n")
    got = read_until(s, b"\r\n", 10)
    if got is None:
        fail(f"{what}: no banner from the door")
    # The door's own KEXINIT names its key exchanges.
    if wait_kexinit and read_until(s, b"curve25519-sha256", 10, got) is None:
        fail(f"{what}: no KEXINIT from the door")
    s.sendall(send_after_banner)
    time.sleep(0.3)  # the door reads it, then the caller is gone
    s.close()


# Half a KEXINIT.
k = kexinit()
dropping_caller("half a KEXINIT", k[:len(k) // 2], False)
# A whole KEXINIT and half of the key exchange's first message (its key cut short).
ecdh = bytes([30]) + struct.pack(">I", 32) + os.urandom(12)
pad = 8
dropping_caller("half an ECDH_INIT", k + struct.pack(">IB", len(ecdh) + pad + 1 + 20, pad) + ecdh, True)
print("ok two callers dropped in the key exchange")

caller = SshLine(ssh_port)
if read_until(caller, b"Enter First Name", 40) is None:
    fail("the SSH caller after the drops never reached the logon prompt")
print("ok the next SSH caller reached the logon prompt")
caller.proc.kill()
caller.proc.wait()
if not record_has("hangup by=caller", 2):
    fail("the last SSH caller's hang-up never reached the record")
end = time.time() + 10
while descriptors() != idle_fds and time.time() < end:
    time.sleep(0.1)
if descriptors() != idle_fds:
    fail(f"the host holds descriptors {descriptors()}, idle it held {idle_fds}")
print("ok the host's descriptors as before the first call")
PY
grep -Eq ' ssh 127\.0\.0\.1:[0-9]+ busy' "$HOST_DIR/calls.txt" ||
  { echo "no busy line at the SSH door"; cat "$HOST_DIR/calls.txt"; exit 1; }
drops=$(grep -Ec ' ssh 127\.0\.0\.1:[0-9]+ unopened reason="left during setup' "$HOST_DIR/calls.txt" || true)
[ "$drops" -eq 2 ] || { echo "$drops callers left during setup, not 2"; cat "$HOST_DIR/calls.txt"; exit 1; }
grep -Eq ' ssh 127\.0\.0\.1:[0-9]+ answered rings=[0-9]+ user=guest$' "$HOST_DIR/calls.txt" ||
  { echo "the caller after the drops was not answered"; cat "$HOST_DIR/calls.txt"; exit 1; }
echo "ssh busy and drop: ok"
