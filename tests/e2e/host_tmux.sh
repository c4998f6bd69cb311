#!/usr/bin/env bash
# The host itself on a real terminal (tmux, 80x25): the waiting screen rows
# centred, F1 flipping chat mode, RETURN and a whole local session, a call by
# telnet with a busy caller meanwhile (the call record goes to calls.log, the
# waiting screen after the call is whole and clean, the caller never sees the
# hang-up's escape), a local logon with an empty first name ending the host,
# ESC ending the host, and the shell prompt back with the terminal sane.
# Usage: host_tmux.sh CORVALEN_BINARY SOURCE_DIR
set -euo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib.bash"
. "$src/tests/e2e/tmux.bash"
tmux_work

start_host() {
  tmux_socket
  rm -rf "$work/host" "$work/stty"
  cp -r "$src/examples/demo" "$work/host"
  port=$(free_port)
  tmux -u -S "$sock" -f /dev/null new-session -d -x 80 -y 25 \
    "cd $work/host && env TERM=screen LC_ALL=C.UTF-8 $bin --line COM1=tcp:127.0.0.1:$port; echo HOST-EXIT=\$?; stty -a >$work/stty; sleep 60"
  wait_for "Waiting for Ring"
}
expect_sane_end() {
  wait_for "HOST-EXIT="
  for _ in $(seq 20); do [ -s "$work/stty" ] && break; sleep 0.1; done
  grep -qE '(^| )icanon( |$)' "$work/stty" && grep -qE '(^| )echo( |$)' "$work/stty" \
    || fail "terminal left in raw mode: $(cat "$work/stty")"
}

start_host
expect_row 7 29 " Corvalen Plus - V1.11 "
expect_row 11 33 "Waiting for Ring"
expect_row 12 30 " Ringback Not Enabled "
expect_row 14 31 "Chat Mode <ENABLED>"
expect_row 16 23 "Press <RETURN> once for local logon"
expect_row 17 24 "Press <ESC> to exit Corvalen Plus"
expect_row 20 26 "Press <F1> to toggle Chat Mode"
keys F1
wait_for "Chat Mode <DISABLED>"
expect_row 14 31 "Chat Mode <DISABLED>"
keys F1
wait_for "Chat Mode <ENABLED>"

# RETURN: a local logon, the menu, G, back to waiting.
keys Enter
wait_for "Enter First Name"
keys "guest caller guest" Enter
wait_for "Press <ENTER> to Continue..."
keys Enter
wait_for "Select :"
keys G Enter
wait_for "comment"
keys N Enter
wait_for "Waiting for Ring"
grep -q "Off normally on" "$work/host/CORVALEN.LOG" || fail "no logoff entry for the local session"

# A call by telnet and its hang-up leave the waiting screen as it was, with
# nothing of the call record on it.
capture
cp "$work/pane" "$work/waiting"
PYTHONPATH="$src/tests/e2e" timeout 60 python3 - "$port" >"$work/caller" 2>&1 <<'EOF2' || fail "caller: $(cat "$work/caller")"
import socket, sys, time, bbs_caller
port = int(sys.argv[1])
c = bbs_caller.Caller(port, True)
c.expect("Enter First Name")
busy = socket.create_connection(("127.0.0.1", port))
told = b""
while True:
    data = busy.recv(4096)
    if not data:
        break
    told += data
if b"busy" not in told:
    sys.exit(f"second caller not told the line is busy: {told!r}")
c.send(b"guest caller guest\r")
c.to_menu()
c.send(b"G\r")
c.expect("comment")
c.send(b"N\r")
c.expect("Goodbye!")
rest = c.text
while True:
    data = c.sock.recv(4096)
    if not data:
        break
    rest += c.decode(data)
if b"+" in rest:
    sys.exit(f"the caller saw the escape: {rest!r}")
EOF2
# The hang-up takes its guard times, the modem's restart its reads.
for _ in $(seq 250); do
  capture
  cmp -s "$work/pane" "$work/waiting" && break
  sleep 0.1
done
diff "$work/waiting" "$work/pane" >"$work/diff" || fail "waiting screen after the call: $(cat "$work/diff")"
for what in "answered rings=1" "busy" "hangup by=host reason=\"off normally\" seconds="; do
  grep -q " $what" "$work/host/calls.log" || fail "calls.log has no '$what': $(cat "$work/host/calls.log")"
done

# RETURN alone at the first name of a local logon ends the host.
keys Enter
wait_for "Enter First Name"
keys Enter
expect_sane_end

# ESC while waiting ends the host.
start_host
keys Escape
expect_sane_end
echo ok
