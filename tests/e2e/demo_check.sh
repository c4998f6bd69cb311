#!/usr/bin/env bash
# --check on the demo directory sums up what it read, without a password,
# and changes nothing on disk: no personal directory made, a leftover
# temporary log not merged. A faulty file gets the host's own report and
# exit 1. Started for real, the host makes the personal directories.
set -euo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib.bash"
dir=$(mktemp -d)
HOST_CLEANUP='rm -rf "$dir"'
trap 'rm -rf "$dir"' EXIT
cp -r "$src/examples/demo/." "$dir"
cd "$dir"
printf '\r\nALICE MEMBER on at 38400 on Mon Jan 01 10:00:00 2024\r\n' >CORVALEN.TMP

disk() { find . -printf '%y %p\n' | sort; find . -type f -exec md5sum {} + | sort; }
fail() { echo "$1"; echo "$out"; exit 1; }
before=$(disk)

out=$("$bin" --check </dev/null 2>&1) || fail "--check failed on a good file"
for line in "Configuration OK" \
    "Port: COM1 at 0x3F8, IRQ 4, on the virtual modem (telnet, 127.0.0.1:2323)" \
    "Speed: 38400 bit/s, not locked" \
    "Accounts: 3" "  SYSOP OPERATOR, level 10" "  ALICE MEMBER, level 5" "  GUEST CALLER, level 0" \
    "Access rules: 2; any other directory: level 0" '  C:\FILES\PRIVATE, level 8' \
    'Upload directory: C:\UPLOAD, level 0' \
    'Personal directories: C:\HOME, for level 5 and up' \
    '  would create C:\HOME\SYSOPOPE' '  would create C:\HOME\ALICEMEM' \
    "  ZModem: ZMSEND.BAT, ZMRECV.BAT" "Call event: none" "Exit time: none" \
    "Leftover temporary log: start-up would merge it into CORVALEN.LOG"; do
  grep -qxF -- "$line" <<<"$out" || fail "missing: $line"
done
! grep -qF 'GUESTCAL' <<<"$out" || fail "a level-0 account gets no personal directory"
! grep -qE 'DEMO10|WONDER' <<<"$out" || fail "a password in the summary"
! grep -qF 'Warning: the boot directory' <<<"$out" || fail "the demo keeps callers out of its boot directory"
[ "$(disk)" = "$before" ] || fail "--check changed the disk"

# The line the port leads to is the one --line says.
out=$("$bin" --check --line COM1=raw:127.0.0.1:4000 </dev/null 2>&1) || fail "--check --line failed"
grep -qxF "Port: COM1 at 0x3F8, IRQ 4, on the virtual modem (raw TCP, 127.0.0.1:4000)" <<<"$out" ||
  fail "the port line does not name the raw line"

sed -i 's/^PORT:1/PORT:7/' CORVALEN.CFG
before=$(disk)
rc=0
out=$("$bin" --check </dev/null 2>&1) || rc=$?
[ "$rc" = 1 ] || fail "a faulty file exits $rc"
grep -qF "Config file error occurred" <<<"$out" || fail "no reader's report"
grep -qxF "Corvalen Execution Aborted!" <<<"$out" || fail "no abort report"
grep -qxF "Invalid COM Port" <<<"$out" || fail "no message"
! grep -qF "Configuration OK" <<<"$out" || fail "a faulty file summed up"
[ "$(disk)" = "$before" ] || fail "--check changed the disk"

start_demo_host "$bin" "$src"
[ -d "$HOST_DIR/HOME/SYSOPOPE" ] && [ -d "$HOST_DIR/HOME/ALICEMEM" ] && [ ! -e "$HOST_DIR/HOME/GUESTCAL" ] ||
  { ls -R "$HOST_DIR/HOME"; exit 1; }
echo ok
