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
ssh_port=$SSH_PORT home=$SSH_HOME

python3 - "$src/tests/e2e" "$HOST_PORT" "$ssh_port" "$home" "$HOST_DIR" <<'EOF2'
import os, select, subprocess, sys, time
sys.path.insert(0, sys.argv[1])
from bbs_caller import Caller

telnet_port, ssh_port, home, host_dir = int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]

# The demo's welcome as a UTF-8 terminal is to show it.
WELCOME_UTF8 = [
    "      ╔════════════════════════════════════════════╗",
    "      ║  Welcome to the Corvalen Plus demo host!   ║",
    "      ╚════════════════════════════════════════════╝",
    "      Log on as GUEST CALLER with the password GUEST.",
    "      Your sysop, Renée Lefèvre, wishes you a good call.",
]

def read_until(fd, what, timeout=30):
    got = b""
    end = time.time() + timeout
    while what not in got:
        left = end - time.time()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            sys.exit(f"never saw {what!r}; got {got[-400:]!r}")
        chunk = os.read(fd, 4096)
        if not chunk:
            sys.exit(f"the line closed before {what!r}; got {got[-400:]!r}")
        got += chunk
    return got

# SSH: what arrives up to the first prompt is UTF-8, and holds the table.
env = dict(os.environ, HOME=home)
ssh = subprocess.Popen(
    ["ssh", "-tt", "-e", "none", "-F", "/dev/null", "-p", ssh_port, "-o", "StrictHostKeyChecking=no",
     "-o", "UserKnownHostsFile=/dev/null", "-o", "IdentityFile=none", "-o", "IdentityAgent=none",
     "-o", "LogLevel=ERROR", "guest@127.0.0.1"],
    stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
got = read_until(ssh.stdout.fileno(), b"Enter First Name")
try:
    text = got.decode("utf-8")
except UnicodeDecodeError as e:
    sys.exit(f"the SSH caller got no UTF-8: {e}: {got!r}")
lines = text.replace("\r", "").split("\n")
for want in WELCOME_UTF8:
    if want not in lines:
        sys.exit(f"the SSH caller did not see {want!r}:\n{text}")
ssh.kill()
ssh.wait()

# Telnet: once the line is free again, the welcome's bytes as the file holds them.
welcome = open(os.path.join(host_dir, "CORVALEN.WEL"), "rb").read()
def telnet_greeting():
    """What a telnet caller gets up to the first prompt; None when the line was busy."""
    caller = Caller(telnet_port, True)
    got = b""
    end = time.time() + 30
    while b"Enter First Name" not in got:
        left = end - time.time()
        if left <= 0 or not select.select([caller.sock], [], [], left)[0]:
            sys.exit(f"the telnet caller never saw the prompt: {got[-400:]!r}")
        data = caller.sock.recv(65536)
        if not data:
            caller.sock.close()
            return None
        got += caller.decode(data)
    caller.sock.close()
    return got

for _ in range(300):
    greeting = telnet_greeting()
    if greeting is not None:
        break
    time.sleep(0.1)
else:
    sys.exit("the telnet caller found the line busy")
if welcome not in greeting:
    sys.exit(f"the telnet caller did not get the welcome byte for byte: {greeting!r}")
if b"\xe2" in greeting:
    sys.exit(f"the telnet caller got UTF-8: {greeting!r}")
EOF2
grep -Eq ' ssh 127\.0\.0\.1:[0-9]+ answered rings=[0-9]+ user=guest charset=utf8$' "$HOST_DIR/calls.txt" ||
  { echo "no answered line with the SSH call's character set"; cat "$HOST_DIR/calls.txt"; exit 1; }
grep -Eq ' telnet 127\.0\.0\.1:[0-9]+ answered rings=[0-9]+ charset=cp437$' "$HOST_DIR/calls.txt" ||
  { echo "no answered line with the telnet call's character set"; cat "$HOST_DIR/calls.txt"; exit 1; }
echo "charset callers: ok"
