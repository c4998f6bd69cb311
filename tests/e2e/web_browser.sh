#!/usr/bin/env bash
# A caller in a real browser at the web door (web_browser.cjs): Chromium and
# puppeteer-core come from scripts/install-deps test; the record of calls
# names the door.
set -euo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib.bash"
command -v chromium >/dev/null || { echo "no chromium: skipped"; exit 0; }
[ -d "$src/web/node_modules/puppeteer-core" ] || { echo "no puppeteer-core (scripts/install-deps test)"; exit 1; }
web_port=$(free_port)
start_demo_host "$bin" "$src" --web "127.0.0.1:$web_port"
await_listening "$web_port"
node "$src/tests/e2e/web_browser.cjs" "$src" "http://127.0.0.1:$web_port/" ${WEB_SCREENSHOT:+"$WEB_SCREENSHOT"}
for _ in $(seq 1 200); do
  grep -qs "Off normally on" "$HOST_DIR/CORVALEN.LOG" && break
  sleep 0.05
done
grep -q "GUEST CALLER on at" "$HOST_DIR/CORVALEN.LOG" || { echo "no logon entry"; cat "$HOST_DIR/CORVALEN.LOG"; exit 1; }
grep -Eq '^[0-9T:+-]+ web 127\.0\.0\.1:[0-9]+ answered rings=[0-9]+ charset=utf8$' "$HOST_DIR/calls.txt" ||
  { echo "no answered line at the web door"; cat "$HOST_DIR/calls.txt"; exit 1; }
grep -Eq ' web 127\.0\.0\.1:[0-9]+ busy$' "$HOST_DIR/calls.txt" ||
  { echo "no busy line at the web door"; cat "$HOST_DIR/calls.txt"; exit 1; }
echo "web session: ok"
