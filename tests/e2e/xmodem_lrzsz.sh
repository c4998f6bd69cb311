#!/usr/bin/env bash
# Downloads and uploads with lrzsz's XModem programs through the real host:
# checksum, CRC and 1K, raw TCP and telnet BINARY, files whose length is and
# is not a multiple of the block, with bytes telnet and text modes would
# touch; and at the SSH door, whose UTF-8 caller's text the host translates,
# a ZModem upload too. Every received file equals the original apart from
# trailing 0x1A.
set -euo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib.bash"
work=$(mktemp -d)
HOST_CLEANUP='rm -rf "$work"'
trap 'eval "$HOST_CLEANUP"' EXIT

make_file() {  # make_file PATH SIZE
  python3 - "$1" "$2" <<'PY'
import random, sys
random.seed(int(sys.argv[2]))
body = bytearray(random.randbytes(int(sys.argv[2])))
for i in range(0, len(body) - 8, 97):
    body[i:i + 8] = b"\xff\xff\r\n\r\x00\xff\x1a"
open(sys.argv[1], "wb").write(body)
PY
}
same_but_padding() {  # same_but_padding ORIGINAL RECEIVED
  python3 - "$1" "$2" <<'PY'
import sys
a = open(sys.argv[1], "rb").read(); b = open(sys.argv[2], "rb").read()
ok = b[:len(a)] == a and set(b[len(a):]) <= {0x1a} and len(b) - len(a) < 1024
sys.exit(0 if ok else f"{sys.argv[2]}: {len(b)} bytes, original {len(a)}, equal prefix {b[:len(a)] == a}")
PY
}

# call MODE JOB...: one call to a fresh demo host; a JOB is DIR:NAME:SIZE:PROTOCOL:PROGRAM[,ARG].
call() {
  local mode=$1 flag="" port
  shift
  if [ "$mode" = ssh ]; then
    # OpenSSH's client at the SSH door: a UTF-8 caller, whose line the host
    # translates but for the transfers.
    flag=--ssh
    start_ssh_host "$bin" "$src" >/dev/null
    port=$SSH_PORT
  else
    [ "$mode" = tcp ] && flag=--telnet
    HOST_LINE_MODE=$mode start_demo_host "$bin" "$src" >/dev/null
    port=$HOST_PORT
  fi
  local argv=() job dir name size proto prog
  for job in "$@"; do
    IFS=: read -r dir name size proto prog <<<"$job"
    if [ "$dir" = down ]; then
      make_file "$HOST_DIR/FILES/$name" "$size"
      argv+=("D $name" "$proto" ${prog//,/ } "$name" ";")
    else
      make_file "$work/$name" "$size"
      argv+=("U $name" "$proto" ${prog//,/ } "$name" ";")
    fi
  done
  (cd "$work" && timeout 200 python3 "$src/tests/e2e/bbs_caller.py" $flag "$port" \
     "guest caller guest" "${argv[@]}") || { echo "FAIL: $mode call $*"; exit 1; }
  for job in "$@"; do
    IFS=: read -r dir name size proto prog <<<"$job"
    if [ "$dir" = down ]; then
      same_but_padding "$HOST_DIR/FILES/$name" "$work/$name"
    else
      local got
      got=$(find "$HOST_DIR/UPLOAD" "$HOST_DIR/FILES" -maxdepth 1 -iname "$name" | head -1)
      [ -n "$got" ] || { echo "FAIL: $mode upload $name not stored"; exit 1; }
      same_but_padding "$work/$name" "$got"
    fi
    echo "ok $mode $job"
  done
  stop_demo_host
}

call raw down:D0.BIN:1024:1:rx down:D1.BIN:1025:1:rx,-c down:D2.BIN:3000:2:rx,-c \
  up:U0.BIN:129:1:sx up:U1.BIN:2048:2:sx,-k
call tcp down:D3.BIN:4096:2:rx,-c down:D4.BIN:777:1:rx down:D5.BIN:0:1:rx,-c \
  up:U2.BIN:1000:1:sx up:U3.BIN:1024:2:sx,-k
if command -v ssh >/dev/null; then
  call ssh down:D6.BIN:5000:2:rx,-c down:D7.BIN:1025:1:rx up:U4.BIN:3000:1:sx up:U5.BIN:20000:3:sz,-b
fi
