#!/usr/bin/env bash
# Two real hosts on one machine: host A's call event (hour 99) dials host B
# through the virtual modems, logs on there with its account, uploads a file
# into its personal directory with XModem, downloads one from a named
# directory with 1K-XModem and logs off; both files arrive whole and both
# logs tell the story. Then B's line is busy with another caller: A dials
# again after a minute and logs "Connect failure!" after its redial.
# Usage: event_two_hosts.sh CORVALEN_BINARY SOURCE_DIR
set -euo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib.bash"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for d in "$work"/*/; do
    [ -f "$d/CORVALEN.LOG" ] || continue
    echo "== $d"; cat "$d/CORVALEN.LOG"; tail -20 "$d/console.txt"
  done
  exit 1
}

# start_host NAME PORT [options...]: the demo host in $work/NAME, listening
# on PORT; its config gets the lines of $work/NAME.cfg appended.
start_host() {
  local name=$1 port=$2
  shift 2
  local dir=$work/$name
  mkdir -p "$dir"
  cp -r "$src/examples/demo/." "$dir"
  [ ! -f "$work/$name.cfg" ] || cat "$work/$name.cfg" >>"$dir/CORVALEN.CFG"
  (cd "$dir" && exec "$bin" --headless --line "COM1=tcp:127.0.0.1:$port" --call-log "$dir/calls.txt" "$@" \
     >"$dir/console.txt" 2>&1 </dev/null) &
  pids+=($!)
  for _ in $(seq 1 100); do
    if listening "$port"; then return 0; fi
    sleep 0.05
  done
  fail "host $name never listened"
}

# logged FILE TEXT SECONDS: waits for the text in a host's log.
logged() {
  for _ in $(seq 1 $(($3 * 10))); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

port_a=$(free_port)
port_b=$(free_port)

# Host B holds a file in a named directory; ALICE has a personal directory there.
mkdir -p "$work/b"
head -c $((20 * 1024)) /dev/urandom >"$work/NEWS.BIN"
head -c $((40 * 128)) /dev/urandom >"$work/REPORT.TXT"
start_host b "$port_b"
mkdir -p "$work/b/FILES/NEWS"
cp "$work/NEWS.BIN" "$work/b/FILES/NEWS/NEWS.BIN"

cat >"$work/a.cfg" <<EOF
CALL:9900,ATDT127.0.0.1:$port_b,ALICE,MEMBER,WONDER,0
SEND:PERSONAL,C:\\OUT\\REPORT.TXT,1,N
RECEIVE:C:\\FILES\\NEWS,NEWS.BIN,2,N
EOF
mkdir -p "$work/a/OUT"
cp "$work/REPORT.TXT" "$work/a/OUT/REPORT.TXT"
start_host a "$port_a"

logged "$work/a/CORVALEN.LOG" $'\tEvent concluded on ' 120 || fail "host A's event did not conclude"
logged "$work/b/CORVALEN.LOG" $'\tOff normally on ' 20 || fail "host B did not log the goodbye"

cmp -s "$work/a/NEWS.BIN" "$work/NEWS.BIN" || fail "the download is not B's file"
uploaded=$(find "$work/b/HOME" -name REPORT.TXT | head -1)
[ -n "$uploaded" ] || fail "no REPORT.TXT in B's personal directories"
cmp -s "$uploaded" "$work/REPORT.TXT" || fail "the upload is not A's file"

# A's block, in order.
tr -d '\r' <"$work/a/CORVALEN.LOG" >"$work/a.log"
grep -qPzo 'Executing Call Event #1 on [^\n]*\n\tUpload of C:\\OUT\\REPORT.TXT successful\n\tDownload of NEWS.BIN successful\n\tEvent concluded on ' \
  "$work/a.log" || fail "host A's log block"
# B's block: the caller, its two transfers, the goodbye.
tr -d '\r' <"$work/b/CORVALEN.LOG" >"$work/b.log"
grep -qPzo 'ALICE MEMBER on at [0-9]+ on [^\n]*\n(\t[^\n]*\n)*\tUpload of REPORT.TXT successful\n(\t[^\n]*\n)*\tDownload of NEWS.BIN successful\n(\t[^\n]*\n)*\tOff normally on ' \
  "$work/b.log" || fail "host B's log block"
kill -0 "${pids[0]}" 2>/dev/null && kill -0 "${pids[1]}" 2>/dev/null || fail "a host ended"

# B busy: another caller holds its line (typing now and then, so B's logon
# never gives up on it) while a fresh host A (in $work/c), dialling a number
# of its phone book, tries twice.
python3 - "$port_b" <<'EOF' &
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
for _ in range(40):
    time.sleep(4)
    s.sendall(b"a")
EOF
pids+=($!)
logged "$work/b/calls.txt" "answered" 20 || fail "B never answered the holding caller"
sleep 1
cat >"$work/c.cfg" <<EOF
CALL:9900,ATDT5551212,ALICE,MEMBER,WONDER,1
EOF
start_host c "$(free_port)" --line "555-1212=127.0.0.1:$port_b"
logged "$work/c/CORVALEN.LOG" $'\tEvent concluded on ' 150 || fail "the busy call's event did not conclude"
tr -d '\r' <"$work/c/CORVALEN.LOG" >"$work/c.log"
grep -qPzo 'Executing Call Event #1 on [^\n]*\n\tConnect failure!\n\tEvent concluded on ' "$work/c.log" ||
  fail "the busy call's log block"
busy=$(grep -c "busy" "$work/c/calls.txt" || true)
[ "$busy" -eq 2 ] || { cat "$work/c/calls.txt"; fail "the modem saw $busy busy lines, not 2"; }
echo ok
