#!/usr/bin/env bash
# Transfers at the SSH door with OpenSSH's own client (ssh -e none -tt, its
# standard input and output the caller's pipes) and lrzsz on the caller's
# side: a 1K-XModem download, a ZModem download and a ZModem upload in one
# call. The files hold every byte value, and runs of those a telnet line, a
# terminal or a flow control would touch (0xFF, CAN, XON, XOFF, CR NUL);
# each arrives exactly (XModem: apart from its trailing 0x1A padding).
set -euo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib.bash"
start_ssh_host "$bin" "$src"
ssh_port=$SSH_PORT
work=$SSH_HOME

make_file() {  # make_file PATH SIZE
  python3 - "$1" "$2" <<'PY'
import random, sys
size = int(sys.argv[2])
random.seed(size)
body = bytearray(bytes(range(256)) + random.randbytes(size - 256))
for i in range(256, size - 12, 251):
    body[i:i + 12] = b"\xff\xff\x18\x18\x11\x13\x91\x93\r\x00\xff\x1a"
open(sys.argv[1], "wb").write(body)
PY
}
same() {  # same ORIGINAL RECEIVED [padded]
  python3 - "$@" <<'PY'
import sys
a = open(sys.argv[1], "rb").read(); b = open(sys.argv[2], "rb").read()
padded = len(sys.argv) > 3
ok = b == a or (padded and b[:len(a)] == a and set(b[len(a):]) <= {0x1a} and len(b) - len(a) < 1024)
sys.exit(0 if ok else f"{sys.argv[2]}: {len(b)} bytes, original {len(a)}, equal prefix {b[:len(a)] == a}")
PY
}

make_file "$HOST_DIR/FILES/XDOWN.BIN" 5000
make_file "$HOST_DIR/FILES/ZDOWN.BIN" 300000
make_file "$work/ZUP.BIN" 200000
(cd "$work" && BBS_CALLER_HOME=$work timeout 120 python3 "$src/tests/e2e/bbs_caller.py" --ssh "$ssh_port" \
   "guest caller guest" \
   "D XDOWN.BIN" 2 rx -c -q XDOWN.BIN ";" \
   "D ZDOWN.BIN" 3 rz -b -y -q ";" \
   "U ZUP.BIN" 3 sz -b -q ZUP.BIN ";") || { echo "FAIL: the SSH call's transfers"; exit 1; }
same "$HOST_DIR/FILES/XDOWN.BIN" "$work/XDOWN.BIN" padded
echo "ok 1K-XModem download"
same "$HOST_DIR/FILES/ZDOWN.BIN" "$work/ZDOWN.BIN"
echo "ok ZModem download"
got=$(find "$HOST_DIR/UPLOAD" "$HOST_DIR/FILES" -maxdepth 1 -iname ZUP.BIN | head -1)
[ -n "$got" ] || { echo "FAIL: the ZModem upload was not stored"; exit 1; }
same "$work/ZUP.BIN" "$got"
echo "ok ZModem upload"
echo "ssh transfers: ok"
