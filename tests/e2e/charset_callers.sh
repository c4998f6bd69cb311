#!/usr/bin/env bash
# The caller's character set, door by door: OpenSSH's client (a UTF-8
# terminal, the SSH door's default) sees the demo welcome's box and its
# accented name as UTF-8, line for line as the table below has them; a telnet
# caller gets the welcome's code page 437 bytes exactly as the file holds
# them. With --charset telnet=detect, a telnet caller whose terminal answers
# the host's question as a UTF-8 terminal does sees the table, and one whose
# terminal does not answer gets the code page's bytes after the question.
set -euo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib.bash"
command -v ssh >/dev/null || { echo "no ssh client: skipped"; exit 0; }

# callers MODE: the callers of one host: "doors" at the SSH and telnet doors
# as they are, "detect" at a telnet door that asks.
callers() {
python3 - "$src/tests/e2e" "$HOST_PORT" "${SSH_PORT:-0}" "$HOST_DIR" "$1" <<'EOF2'
import os, select, sys, time
sys.path.insert(0, sys.argv[1])
from bbs_caller import Caller

telnet_port, ssh_port, host_dir, mode = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
REQUEST = b"\x1b[6n"

# The demo's welcome as a UTF-8 terminal is to show it.
WELCOME_UTF8 = [
    "      ╔════════════════════════════════════════════╗",
    "      ║  Welcome to the Corvalen Plus demo host!   ║",
    "      ╚════════════════════════════════════════════╝",
    "      Log on as GUEST CALLER with the password GUEST.",
    "      Your sysop, Renée Lefèvre, wishes you a good call.",
]

def greeting(caller, answer=None):
    """What the caller gets up to the first prompt, its terminal answering
    the host's question if it is given an answer; None when the line was busy."""
    got = b""
    end = time.time() + 30
    while b"Enter First Name" not in got:
        if answer is not None and REQUEST in got:
            caller.send(answer)
            answer = None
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

def telnet_greeting(answer=None):
    """The same once the line is free again (the call before may still hang up)."""
    for _ in range(300):
        got = greeting(Caller(telnet_port, True), answer)
        if got is not None:
            return got
        time.sleep(0.1)
    sys.exit("the telnet caller found the line busy")

def shows_table(who, got):
    try:
        text = got.decode("utf-8")
    except UnicodeDecodeError as e:
        sys.exit(f"{who} got no UTF-8: {e}: {got!r}")
    lines = text.replace("\r", "").split("\n")
    for want in WELCOME_UTF8:
        if want not in lines:
            sys.exit(f"{who} did not see {want!r}:\n{text}")

def gets_code_page(who, got):
    welcome = open(os.path.join(host_dir, "CORVALEN.WEL"), "rb").read()
    if welcome not in got:
        sys.exit(f"{who} did not get the welcome byte for byte: {got!r}")
    if b"\xe2" in got.replace(b"\xe2\x80\x8b", b""):
        sys.exit(f"{who} got UTF-8: {got!r}")

if mode == "doors":
    got = greeting(Caller(ssh_port, False, ssh=True))
    if got is None:
        sys.exit("the SSH caller found the line busy")
    shows_table("the SSH caller", got)
    got = telnet_greeting()
    if REQUEST in got:
        sys.exit(f"the telnet caller was asked: {got!r}")
    gets_code_page("the telnet caller", got)
else:
    got = telnet_greeting(b"\x1b[1;1R")
    shows_table("the telnet caller whose terminal answered", got.split(REQUEST, 1)[1])
    got = telnet_greeting()
    gets_code_page("the telnet caller whose terminal did not answer", got.split(REQUEST, 1)[1])
EOF2
}

start_ssh_host "$bin" "$src"
callers doors
grep -Eq ' ssh 127\.0\.0\.1:[0-9]+ answered rings=[0-9]+ user=guest charset=utf8$' "$HOST_DIR/calls.txt" ||
  { echo "no answered line with the SSH call's character set"; cat "$HOST_DIR/calls.txt"; exit 1; }
grep -Eq ' telnet 127\.0\.0\.1:[0-9]+ answered rings=[0-9]+ charset=cp437$' "$HOST_DIR/calls.txt" ||
  { echo "no answered line with the telnet call's character set"; cat "$HOST_DIR/calls.txt"; exit 1; }
stop_demo_host

SSH_PORT=""
start_demo_host "$bin" "$src" --charset telnet=detect
callers detect
for what in "answered rings=[0-9]+ charset=detect" "detected charset=utf8 answer=utf8" \
    "detected charset=cp437 answer=none"; do
  grep -Eq " telnet 127\.0\.0\.1:[0-9]+ $what\$" "$HOST_DIR/calls.txt" ||
    { echo "no line '$what'"; cat "$HOST_DIR/calls.txt"; exit 1; }
done
echo "charset callers: ok"
