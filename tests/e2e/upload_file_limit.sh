#!/usr/bin/env bash
# The host under a file size limit (ulimit -f, as LimitFSIZE= in a service
# unit): an upload with lrzsz's sx past the limit fails on both sides and is
# logged, what fitted stays, and the host lives on and answers the next call.
# A ZModem upload past it (the demo's ZMRECV.BAT, lrzsz's rz) lands nothing.
set -euo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib.bash"
work=$(mktemp -d)
HOST_CLEANUP='rm -rf "$work"'
trap 'eval "$HOST_CLEANUP"' EXIT
fail() { echo "FAIL: $*"; cat "$HOST_DIR/CORVALEN.LOG" 2>/dev/null || true; exit 1; }

# Waits up to 10 s for the text in the host's log; the block of a call is
# there once the host has hung up and logged the caller off.
logged() {
  for _ in $(seq 1 100); do
    grep -qF "$1" "$HOST_DIR/CORVALEN.LOG" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

limit_kb=16
head -c 40000 /dev/urandom >"$work/BIG.BIN"
HOST_FILE_LIMIT=$limit_kb start_demo_host "$bin" "$src" >/dev/null

(cd "$work" && timeout 60 python3 "$src/tests/e2e/bbs_caller.py" --telnet "$HOST_PORT" "guest caller guest" \
   "U BIG.BIN" 2 '!sx' -k BIG.BIN ";") || fail "the upload past the limit"
logged $'\tUpload of BIG.BIN failed\r' || fail "no failed upload logged"
kill -0 "$HOST_PID" 2>/dev/null || fail "the host is gone"
grep -qF -- "Upload -- FAILED!! --" "$HOST_DIR/console.txt" || fail "no FAILED shown"
size=$(stat -c %s "$HOST_DIR/FILES/BIG.BIN")
[ "$size" -eq $((limit_kb * 1024)) ] || fail "BIG.BIN holds $size bytes"
cmp -s -n "$size" "$work/BIG.BIN" "$HOST_DIR/FILES/BIG.BIN" || fail "BIG.BIN is not what was sent"

# ZModem past the limit: rz ends by SIGXFSZ with a part of the file written.
# None of it lands, the log and the caller hear that it failed, the sender is
# told to stop, and the same call goes on with the next command: a file that
# fits lands whole.
cp "$work/BIG.BIN" "$work/ZBIG.BIN"
head -c 4000 /dev/urandom >"$work/SMALL.BIN"
(cd "$work" && timeout 120 python3 "$src/tests/e2e/bbs_caller.py" --telnet "$HOST_PORT" "guest caller guest" \
   "U ZBIG.BIN" 3 '!sz' -b ZBIG.BIN ";" "U SMALL.BIN" 3 sz -b SMALL.BIN ";") || fail "the ZModem uploads"
logged $'\tUpload of SMALL.BIN using ZModem \r' || fail "no ZModem upload after the failed one"
grep -qF $'\tUpload of ZBIG.BIN using ZModem \r\n\tUpload of ZBIG.BIN failed!\r' "$HOST_DIR/CORVALEN.LOG" ||
  fail "no failed ZModem upload logged"
grep -qF "Upload of SMALL.BIN failed" "$HOST_DIR/CORVALEN.LOG" && fail "the upload that fitted is logged failed"
[ "$(grep -c -- "Upload -- FAILED!! --" "$HOST_DIR/console.txt")" -eq 2 ] || fail "no FAILED shown for ZModem"
[ ! -e "$HOST_DIR/FILES/ZBIG.BIN" ] || fail "a part of ZBIG.BIN landed"
cmp -s "$work/SMALL.BIN" "$HOST_DIR/FILES/SMALL.BIN" || fail "SMALL.BIN is not what was sent"
[ -z "$(ls -A "$HOST_DIR/FILES/.corvalen" 2>/dev/null)" ] || fail "a staging directory was left behind"

# The next call is answered.
PYTHONPATH="$src/tests/e2e" timeout 60 python3 -c \
  'import sys, bbs_caller; bbs_caller.Caller(int(sys.argv[1]), True).expect("Enter First Name")' \
  "$HOST_PORT" || fail "the next call"
echo ok
