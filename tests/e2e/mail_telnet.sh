#!/usr/bin/env bash
# Mail with the real telnet client: one caller writes personal mail to
# another account and a public message; the other caller is told of both at
# logon, reads them and kills the personal mail. The mail files on disk are
# DOS text, message by message: the FROM line, two empty lines, the text,
# the period line.
set -euo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib.bash"
start_demo_host "$bin" "$src"
fail() { echo "FAIL: $*"; exit 1; }

# One call with telnet, its expect script on standard input after these
# helpers: fail, and pause_ends for a "Press <ENTER>" pause.
prelude=$(mktemp)
HOST_CLEANUP='rm -f "$prelude"'
cat >"$prelude" <<'EOF2'
set port [lindex $argv 0]
set timeout 30
log_user 0
proc fail {what} { puts "FAIL: $what"; exit 1 }
proc pause_ends {} {
  expect "Press <ENTER> to Continue..." {} timeout { fail "a pause" }
  sleep 1.2
  send "\r"
}
proc log_on {who} {
  global port spawn_id
  spawn telnet 127.0.0.1 $port
  expect "Enter First Name" {} timeout { fail "first-name prompt" }
  send "$who\r"
  pause_ends
}
proc log_off {} {
  send "G\r"
  expect "comment" {} timeout { fail "comment question" }
  send "N\r"
  expect eof {} timeout { fail "hang-up" }
}
# The text under the ruler, a line after each numbered prompt, the empty
# line that ends it, then S at the editor prompt.
proc type_message {lines} {
  expect -re {\]\r\n 1\[} {} timeout { fail "the ruler and line 1" }
  set n 1
  foreach line [concat $lines [list ""]] {
    if {$n > 1} { expect -ex [format "%2d\[" $n] {} timeout { fail "line $n" } }
    send "$line\r"
    incr n
  }
  expect "line? : " {} timeout { fail "editor prompt" }
  send "S\r"
}
EOF2
call_host() { expect -f <(cat "$prelude" -) "$HOST_PORT"; }

# The file holds exactly these messages, each from the sender with the
# time of its saving; the lines are given as sender|line|line...
expect_mail_file() {
  python3 - "$@" <<'PY'
import re, sys
path, messages = sys.argv[1], sys.argv[2:]
data = open(path, "rb").read()
stamp = rb"(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] [0-9]{4}"
want = b""
for m in messages:
    sender, *lines = m.split("|")
    want += b"FROM: " + re.escape(sender.encode()) + b" on " + stamp + b"\r\n\r\n\r\n"
    want += b"".join(re.escape(l.encode()) + b"\r\n" for l in lines) + b"\\.\r\n"
if not re.fullmatch(want, data):
    sys.exit(f"{path} holds {data!r}")
PY
}

call_host <<'EOF2'

log_on "guest caller guest"
expect "Select : " {} timeout { fail "menu" }
send "E P\r"
expect "Send message to : " {} timeout { fail "recipient question" }
send "alice member\r"
type_message {"Hello Alice," "this is Guest."}
expect "Select : " {} timeout { fail "menu after the personal mail" }
send "E U\r"
type_message {"Public words for all."}
expect "Select : " {} timeout { fail "menu after the public message" }
log_off
EOF2

for _ in $(seq 1 50); do grep -q "GUEST CALLER" "$HOST_DIR/CORVALEN.LOG" 2>/dev/null && break; sleep 0.1; done
expect_mail_file "$HOST_DIR/ALICEMEM.CV" "GUEST CALLER|Hello Alice,|this is Guest." || fail "the personal mail"
expect_mail_file "$HOST_DIR/PUBLIC.CV" "GUEST CALLER|Public words for all." || fail "the public message"

call_host <<'EOF2'

log_on "alice member wonder"
expect ">>> You have Personal mail waiting! <<<" {} timeout { fail "told of personal mail" }
expect "There is Public mail to read" {} timeout { fail "told of public mail" }
pause_ends
expect "Select : " {} timeout { fail "menu" }
send "R P\r"
expect "FROM: GUEST CALLER on " {} timeout { fail "the personal mail's header" }
expect -re {\r\n\r\n\r\nHello Alice,\r\nthis is Guest.\r\n} {} timeout { fail "the personal mail's text" }
pause_ends
expect "Select : " {} timeout { fail "menu after reading" }
send "R U\r"
expect "Public words for all.\r\n" {} timeout { fail "the public message" }
pause_ends
expect "Select : " {} timeout { fail "menu after the public message" }
send "K P\r"
expect -ex {Ready to delete ALL of your Personal mail.  Continue ([Y]/{N}) ? : } {} timeout { fail "kill question" }
send "Y\r"
expect "Mail deleted. " {} timeout { fail "mail deleted" }
pause_ends
expect "Select : " {} timeout { fail "menu after the kill" }
log_off
EOF2

[ ! -e "$HOST_DIR/ALICEMEM.CV" ] || fail "the personal mail is still there"
expect_mail_file "$HOST_DIR/PUBLIC.CV" "GUEST CALLER|Public words for all." || fail "the public message after reading"
echo ok
