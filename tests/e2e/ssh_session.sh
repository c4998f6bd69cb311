#!/usr/bin/env bash
# A caller with OpenSSH's own client at the SSH door: the greeting, the
# logon, L of the start directory, T of a file in it, G and the hang-up; the
# record of calls names the door and the SSH user.
# Usage: ssh_session.sh BIN SRC [ssh options...]: with the options the
# client asks for the key exchange (-o KexAlgorithms=) or host key
# (-o HostKeyAlgorithms=) named there, and its log must say it was agreed.
set -euo pipefail
bin=$1 src=$2
shift 2
. "$src/tests/e2e/lib.bash"
start_ssh_host "$bin" "$src"
ssh_port=$SSH_PORT
home=$SSH_HOME

expect - "$ssh_port" "$home" "$home/client.log" "$@" <<'EOF2'
set port [lindex $argv 0]
set home [lindex $argv 1]
set client_log [lindex $argv 2]
set extra [lrange $argv 3 end]
set timeout 30
log_user 0
proc fail {what} { puts "FAIL: $what"; exit 1 }
set env(HOME) $home
spawn ssh -tt -e none -F /dev/null -p $port -o StrictHostKeyChecking=no \
    -o UserKnownHostsFile=/dev/null -o IdentityFile=none -o IdentityAgent=none \
    -o LogLevel=DEBUG1 -E $client_log {*}$extra guest@127.0.0.1
expect -re {\.{10}} {} timeout { fail "greeting dots" }
expect "Enter First Name" {} timeout { fail "first-name prompt" }
send "guest caller guest\r"
expect "Press <ENTER> to Continue..." {} timeout { fail "bulletin pause" }
sleep 1.2
send "\r"
expect "Select : " {} timeout { fail "menu" }
send "L\r"
expect "Directory for C:" {} timeout { fail "listing" }
expect "README.TXT" {} timeout { fail "listing's file" }
expect "Press <ENTER>" {} timeout { fail "listing's pause" }
send "\r"
expect "Select : " {} timeout { fail "menu again" }
send "T README.TXT\r"
expect "This is the demo host's file area." {} timeout { fail "the typed file" }
expect "list the directory with L" {} timeout { fail "the typed file's second line" }
expect "Press <ENTER>" {} timeout { fail "the typed file's pause" }
sleep 1.2
send "\r"
expect "Select : " {} timeout { fail "menu after the type" }
send "G\r"
expect "comment" {} timeout { fail "comment question" }
send "N\r"
expect "Goodbye!" {} timeout { fail "goodbye file" }
expect eof {} timeout { fail "hang-up" }
EOF2
for option in "$@"; do
  case "$option" in
    KexAlgorithms=*) agreed="kex: algorithm: ${option#*=}" ;;
    HostKeyAlgorithms=*) agreed="kex: host key algorithm: ${option#*=}" ;;
    *) continue ;;
  esac
  grep -qF "$agreed" "$home/client.log" ||
    { echo "not agreed: $agreed"; grep "kex:" "$home/client.log"; exit 1; }
done
# The block reaches the log once the host has hung up and merged it.
for _ in $(seq 1 200); do
  grep -qs "Off normally on" "$HOST_DIR/CORVALEN.LOG" && break
  sleep 0.05
done
grep -q "GUEST CALLER on at" "$HOST_DIR/CORVALEN.LOG" || { echo "no logon entry"; cat "$HOST_DIR/CORVALEN.LOG"; exit 1; }
grep -q "Off normally on" "$HOST_DIR/CORVALEN.LOG" || { echo "no logoff entry"; exit 1; }
grep -Eq '^[0-9T:+-]+ ssh 127\.0\.0\.1:[0-9]+ answered rings=[0-9]+ user=guest$' "$HOST_DIR/calls.txt" ||
  { echo "no answered line with the SSH user"; cat "$HOST_DIR/calls.txt"; exit 1; }
grep -Eq ' ssh 127\.0\.0\.1:[0-9]+ logon account="GUEST CALLER" level=0$' "$HOST_DIR/calls.txt" ||
  { echo "no logon line at the SSH door"; cat "$HOST_DIR/calls.txt"; exit 1; }
echo "ssh session: ok"
