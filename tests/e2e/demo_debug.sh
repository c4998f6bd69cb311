#!/usr/bin/env bash
# The demo host with DBUG: the modem dialogue is shown ("Reset attempt #1",
# "Init. attempt #1"), the host reaches the waiting loop, and SIGTERM ends it
# through shut-down.
set -euo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib.bash"
HOST_DIR=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$HOST_DIR"' EXIT
cp -r "$src/examples/demo/." "$HOST_DIR"
printf 'DBUG\r\n' | cat - "$src/examples/demo/CORVALEN.CFG" >"$HOST_DIR/CORVALEN.CFG"
port=$(free_port)
(cd "$HOST_DIR" && exec "$bin" --headless --line "COM1=tcp:127.0.0.1:$port" >console.txt 2>&1 </dev/null) &
pid=$!
for _ in $(seq 100); do grep -q "Init. attempt #1" "$HOST_DIR/console.txt" 2>/dev/null && break; sleep 0.1; done
sleep 1.5
for want in "Debug ON" "Reset attempt #1" "Init. attempt #1"; do
  grep -qF "$want" "$HOST_DIR/console.txt" || { echo "missing: $want"; cat "$HOST_DIR/console.txt"; exit 1; }
done
grep -q "Response:.*OK" "$HOST_DIR/console.txt" || { echo "no OK from the modem"; cat "$HOST_DIR/console.txt"; exit 1; }
kill -0 "$pid" || { echo "the host did not reach the waiting loop"; cat "$HOST_DIR/console.txt"; exit 1; }
kill -TERM "$pid"
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$pid" 2>/dev/null || { echo "SIGTERM did not end the host"; exit 1; }
wait "$pid" || true
echo ok
