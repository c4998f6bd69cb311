#!/usr/bin/env bash
# The caller's character set, door by door: OpenSSH's client (a UTF-8
# terminal, the SSH door's default) sees the demo welcome's box and its
# accented name as UTF-8, line for line as the table below has them; a telnet
# caller gets the welcome's code page 437 bytes exactly as the file holds
# them.
set -euo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib.bash"
command -v ssh >/dev/null || { echo "no ssh client: skipped"; exit 0; }
start_ssh_demo_host "$bin" "$src"

python3 - "$src/tests/e2e" "$HOST_PORT" "$SSH_PORT" "$HOST_DIR" <<'EOF2'
import os, select, sys, time
sys.path.insert(0, sys.argv[1])
from bbs_caller import Caller

telnet_port, ssh_port, host_dir = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]

# The demo's welcome as a UTF-8 terminal is to show it.
WELCOME_UTF8 = [
    "      ╔════════════════════════════════════════════╗",
    "      ║  Welcome to the Corvalen Plus demo host!   ║",
    "      ╚════════════════════════════════════════════╝",
    "      Log on as GUEST CALLER with the password GUEST.",
    "      Your sysop, Renée Lefèvre, wishes you a good call.",
]

def greeting(caller):
    """What the caller gets up to the first prompt; None when the line was busy."""
    got = b""
    end = time.time() + 30
    while b"Enter First Name" not in got:
        left = end - time.time()
        if left <= 0 or not select.select([caller.sock], [], [], left)[0]:
            sys.exit(f"never saw the prompt: {got[-400:]!r}")
        data = caller.sock.recv(65536)
        if not data:
            caller.sock.close()
            return None
        got += caller.decode(data)
    caller.sock.close()
    return got

# SSH: what arrives up to the first prompt is UTF-8, and holds the table.
got = greeting(Caller(ssh_port, False, ssh=True))
if got is None:
    sys.exit("the SSH caller found the line busy")
try:
    text = got.decode("utf-8")
except UnicodeDecodeError as e:
    sys.exit(f"the SSH caller got no UTF-8: {e}: {got!r}")
lines = text.replace("\r", "").split("\n")
for want in WELCOME_UTF8:
    if want not in lines:
        sys.exit(f"the SSH caller did not see {want!r}:\n{text}")

# Telnet: once the line is free again, the welcome's bytes as the file holds them.
welcome = open(os.path.join(host_dir, "CORVALEN.WEL"), "rb").read()
for _ in range(300):
    got = greeting(Caller(telnet_port, True))
    if got is not None:
        break
    time.sleep(0.1)
else:
    sys.exit("the telnet caller found the line busy")
if welcome not in got:
    sys.exit(f"the telnet caller did not get the welcome byte for byte: {got!r}")
if b"\xe2" in got:
    sys.exit(f"the telnet caller got UTF-8: {got!r}")
EOF2
grep -Eq ' ssh 127\.0\.0\.1:[0-9]+ answered rings=[0-9]+ user=guest charset=utf8$' "$HOST_DIR/calls.txt" ||
  { echo "no answered line with the SSH call's character set"; cat "$HOST_DIR/calls.txt"; exit 1; }
grep -Eq ' telnet 127\.0\.0\.1:[0-9]+ answered rings=[0-9]+ charset=cp437$' "$HOST_DIR/calls.txt" ||
  { echo "no answered line with the telnet call's character set"; cat "$HOST_DIR/calls.txt"; exit 1; }
echo "charset callers: ok"
