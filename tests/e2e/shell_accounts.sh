#!/usr/bin/env bash
# Who the remote shell would be. The demo host, started with the service
# unit's own command line (its ExecStart, expanded as systemd would for
# corvalen@COM1 with a telnet line), the operator logged on, C \ and S:
# - as root, S is refused and CVREMOTE.BAT never runs;
# - as an unprivileged account under the unit's NoNewPrivileges, the demo's
#   CVREMOTE.BAT says su cannot run there, and the menu comes back;
# - as an unprivileged account without it, su asks that account's
#   password, and a wrong one brings the menu back.
# Another account than the caller's own needs root to switch to; run as
# another user, the unprivileged cases run as that user. The cases run side
# by side, each on a host of its own.
# Usage: shell_accounts.sh CORVALEN_BINARY SOURCE_DIR
set -euo pipefail
bin=$(realpath "$1") src=$2
. "$src/tests/e2e/lib.bash"
fail() {
  echo "FAIL: $*"; echo "--- journal:"; cat "$dir/journal" 2>/dev/null || true
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  exit 1
}

unit="$src/examples/systemd/corvalen@.service"
grep -qx 'NoNewPrivileges=yes' "$unit" || fail "the unit no longer sets NoNewPrivileges=yes: see what S does there"
work=$(mktemp -d)
pid="" dir=""
trap 'rm -rf "$work"' EXIT
# Where an unprivileged account can reach the program and its directory.
chmod 755 "$work"
install -m 755 "$bin" "$work/corvalen"
if [ "$(id -u)" -eq 0 ]; then
  as_account=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
  as_account=(setpriv)
fi

# s_command NAME WANT RAN [WRAPPER...]: a host in $work/NAME started through
# WRAPPER; the operator's S must show WANT (a su password prompt is answered
# wrongly), and the menu must come back; CVREMOTE.BAT ran when RAN is yes.
s_command() {
  local name=$1 want=$2 ran=$3
  shift 3
  dir="$work/$name"
  cp -r "$src/examples/demo" "$dir"
  [ "$(id -u)" -ne 0 ] || chown -R nobody:nogroup "$dir"
  local port
  port=$(free_port)
  unit_command "$unit" "$work/corvalen" "tcp:127.0.0.1:$port" "" || fail "the unit's command line"
  (cd "$dir" && exec "$@" "${unit_argv[@]}" </dev/null >"$dir/journal" 2>&1) &
  pid=$!
  for _ in $(seq 100); do
    listening "$port" && break
    kill -0 "$pid" 2>/dev/null || fail "$name: the host did not start"
    sleep 0.05
  done
  timeout 90 python3 - "$src/tests/e2e" "$port" "$want" <<'PY' || fail "$name"
import sys
sys.path.insert(0, sys.argv[1])
from bbs_caller import Caller
c = Caller(int(sys.argv[2]), True)
c.expect("Enter First Name")
c.send(b"sysop operator demo10\r")
c.to_menu()
c.send(b"C \\\r")
c.to_menu()
c.send(b"S\r")
c.expect(sys.argv[3])
if sys.argv[3] == "Password:":
    c.send(b"not the password\r")
    c.expect("Authentication failure")
c.to_menu()
c.send(b"G\r")
c.expect("comment")
c.send(b"N\r")
PY
  # The journal is complete once the host has ended.
  kill "$pid"
  wait "$pid" || true
  pid=""
  if grep -q "CVREMOTE.BAT 1 38400" "$dir/journal"; then
    [ "$ran" = yes ] || fail "$name: CVREMOTE.BAT ran"
  else
    [ "$ran" = no ] || fail "$name: CVREMOTE.BAT did not run"
  fi
}

cases=()
if [ "$(id -u)" -eq 0 ]; then
  s_command root "Sorry! No DOS Shell while the host runs as root." no &
  cases+=($!)
fi
s_command service "su cannot run under NoNewPrivileges" yes "${as_account[@]}" --no-new-privs &
cases+=($!)
s_command account "Password:" yes "${as_account[@]}" &
cases+=($!)
failed=0
for c in "${cases[@]}"; do wait "$c" || failed=1; done
[ "$failed" -eq 0 ] || exit 1
echo ok
