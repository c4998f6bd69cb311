#!/usr/bin/env bash
# A caller with the real telnet client: the greeting dots and bell, the
# chained logon, the menu, G with the comment question, the goodbye file and
# the hang-up; a second caller meanwhile is told the line is busy; afterwards
# the host waits for the next call and answers it. The record of calls has
# the call line by line.
set -euo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib.bash"
start_demo_host "$bin" "$src"

expect - "$HOST_PORT" <<'EOF2'
set port [lindex $argv 0]
set timeout 30
log_user 0
proc fail {what} { puts "FAIL: $what"; exit 1 }

spawn telnet 127.0.0.1 $port
set caller $spawn_id
expect -i $caller -re {\.{10}[\r\n\x00]+\x07} {} timeout { fail "greeting dots and bell" }

spawn telnet 127.0.0.1 $port
set second $spawn_id
expect -i $second "busy" {} timeout { fail "second caller not told busy" }
expect -i $second eof {} timeout { fail "second caller not disconnected" }

expect -i $caller "Enter First Name" {} timeout { fail "first-name prompt" }
send -i $caller "guest caller guest\r"
expect -i $caller "Press <ENTER> to Continue..." {} timeout { fail "bulletin pause" }
sleep 1.2
send -i $caller "\r"
expect -i $caller "Select : " {} timeout { fail "menu" }
send -i $caller "G\r"
expect -i $caller "comment" {} timeout { fail "comment question" }
send -i $caller "N\r"
expect -i $caller "Goodbye!" {} timeout { fail "goodbye file" }
expect -i $caller eof {} timeout { fail "hang-up" }

# The host is back waiting: the next caller is answered.
spawn telnet 127.0.0.1 $port
expect "Enter First Name" {} timeout { fail "next call not answered" }
EOF2
grep -q "Off normally on" "$HOST_DIR/CORVALEN.LOG" || { echo "no logoff entry"; cat "$HOST_DIR/CORVALEN.LOG"; exit 1; }
python3 - "$HOST_DIR/calls.txt" <<'EOF2'
import re, sys
lines = open(sys.argv[1]).read().splitlines()
stamp = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d telnet 127\.0\.0\.1:\d+ "
want = [r"answered rings=\d+ charset=cp437", r"busy", r'logon account="GUEST CALLER" level=0',
        r'hangup by=host reason="off normally" seconds=\d+', r"answered rings=\d+ charset=cp437"]
if len(lines) < len(want):
    sys.exit("calls.txt: " + "\n".join(lines))
for line, event in zip(lines, want):
    if not re.fullmatch(stamp + event, line):
        sys.exit(f"calls.txt: {line!r} is not {event!r}:\n" + "\n".join(lines))
times = [line.split(" ")[0] for line in lines]
if times != sorted(times):
    sys.exit("calls.txt is not oldest first:\n" + "\n".join(lines))
EOF2
echo ok
