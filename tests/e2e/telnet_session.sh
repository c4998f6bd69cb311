#!/usr/bin/env bash
# A caller with the real telnet client: the greeting dots and bell, the
# chained logon, the menu, G with the comment question, the goodbye file and
# the hang-up; a second caller meanwhile is told the line is busy; afterwards
# the host waits for the next call and answers it.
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
echo ok
