#!/usr/bin/env bash
# The host as the service unit starts it (its ExecStart, expanded as systemd
# would for corvalen@COM1 with a telnet line), stopped as systemd stops it:
# SIGTERM while a caller sits at the menu hangs the caller up, closes the
# call's log block, and ends the host with status 0, which Restart=on-failure
# leaves stopped.
# Usage: service_stop.sh CORVALEN_BINARY SOURCE_DIR
set -euo pipefail
bin=$(realpath "$1") src=$2
. "$src/tests/e2e/lib.bash"
fail() { echo "FAIL: $*"; echo "--- journal:"; cat "$HOST_DIR/journal" 2>/dev/null || true; exit 1; }

unit="$src/examples/systemd/corvalen@.service"
grep -qx 'KillSignal=SIGTERM' "$unit" || fail "the unit does not stop the host with SIGTERM"
grep -qx 'Restart=on-failure' "$unit" || fail "the unit does not restart the host on failure only"

HOST_DIR=$(mktemp -d)
port=$(free_port)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$HOST_DIR"' EXIT
cp -r "$src/examples/demo/." "$HOST_DIR"
unit_command "$unit" "$bin" "tcp:127.0.0.1:$port" "" || fail "the unit's command line"
command=("${unit_argv[@]}")
(cd "$HOST_DIR" && exec "${command[@]}" </dev/null >"$HOST_DIR/journal" 2>&1) &
pid=$!
for _ in $(seq 100); do
  listening "$port" && break
  kill -0 "$pid" 2>/dev/null || fail "the host did not start: ${command[*]}"
  sleep 0.05
done

# A caller at the menu; then the stop. The caller must be hung up.
timeout 60 python3 - "$src/tests/e2e" "$port" "$pid" <<'PY' || fail "the caller was not hung up"
import os, select, signal, sys, time
sys.path.insert(0, sys.argv[1])
from bbs_caller import Caller
c = Caller(int(sys.argv[2]), True)
c.expect("Enter First Name")
c.send(b"guest caller guest\r")
c.to_menu()
os.kill(int(sys.argv[3]), signal.SIGTERM)
end = time.time() + 30
while time.time() < end:
    if select.select([c.sock], [], [], 1)[0] and not c.sock.recv(65536):
        sys.exit(0)
sys.exit("still online 30 s after SIGTERM")
PY
set +e
wait "$pid"
status=$?
set -e
[ "$status" -eq 0 ] || fail "the host ended with status $status"
grep -q $'^GUEST CALLER on at ' "$HOST_DIR/CORVALEN.LOG" || fail "no log block for the call"
# The host was stopped: the block ends as QUIT ends it.
grep -q $'^\tCorvalen execution stopped via QUIT on ' "$HOST_DIR/CORVALEN.LOG" ||
  { cat "$HOST_DIR/CORVALEN.LOG"; fail "the call's block was not closed as a stop"; }
[ ! -s "$HOST_DIR/CORVALEN.TMP" ] || fail "the call's block was left in CORVALEN.TMP"
! grep -q "Aborted" "$HOST_DIR/journal" || fail "the host reported an abort"
echo ok
