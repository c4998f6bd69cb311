#!/usr/bin/env bash
# The shells on a real terminal and a real telnet client: the host runs in an
# 80x25 tmux pane. Alt-C at a prompt of a local session lends the terminal to
# the operator's shell ($SHELL, with PROMPT=$P$$) and exit gives back the
# same prompt with the screen as it was; a telnet caller at the shell level
# runs a command in the remote shell (CVREMOTE.BAT in the caller's
# directory) and is back at the menu after exit; a caller who drops the line
# inside the remote shell leaves no process behind (not even a job in a
# session of its own that let go of the terminal) and is logged off; a
# shell that cannot start gives the screen back at once, and a terminal that
# goes away while the shell has it ends the host.
# Usage: shells_tmux.sh CORVALEN_BINARY SOURCE_DIR
set -euo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib.bash"
. "$src/tests/e2e/tmux.bash"
tmux_work

cp -r "$src/examples/demo" "$work/host"
cat >"$work/host/FILES/CVREMOTE.BAT" <<'EOF2'
echo "remote shell on COM$1 at $2"
PS1='remote> ' exec /bin/sh -i
EOF2
# A host running as root refuses S: as root, the host runs as nobody.
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$work"
  install -m 755 "$bin" "$work/corvalen"
  bin="$work/corvalen"
  chown -R nobody:nogroup "$work/host"
  HOST_AS="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi
port=$(free_port)
tmux_host "$work/host" "$port" SHELL=/bin/sh "PS1='opshell> '" "PROMPT='\$p\$g'"

# A local logon as the operator, then T: a prompt only the host's keyboard
# answers, with AB typed; the screen is kept in $work/before.
at_file_name_prompt() {
  keys Enter
  wait_for "Enter First Name"
  keys "sysop operator demo10" Enter
  wait_for "Press <ENTER> to Continue..."
  keys Enter
  wait_for "Select :"
  keys T Enter
  wait_for "Enter Filename :"
  keys AB
  wait_for "Enter Filename : AB"
  capture
  cp "$work/pane" "$work/before"
}

# --- Alt-C at the file name prompt of a local session
at_file_name_prompt
keys M-c
expect_row 1 1 "Type EXIT to return to program . . ."
wait_for "opshell>"
keys 'echo "inside: $PROMPT"' Enter
wait_for 'inside: $P$$'
keys exit Enter
expect_pane "$work/before" "the screen after the shell is not the one before it"
# The same prompt goes on with what was typed.
keys C
wait_for "Enter Filename : ABC"
keys Enter
wait_for "not found"
for _ in $(seq 3); do keys Enter; sleep 0.3; done
wait_for "Select :"
keys G Enter
wait_for "comment"
keys N Enter
wait_for "Waiting for Ring"

# --- The remote shell, then a call that drops the line inside it
expect - "$port" "$work" "$src" <<'EOF2' || fail "caller"
set port [lindex $argv 0]
set work [lindex $argv 1]
source [lindex $argv 2]/tests/e2e/caller.tcl

logon "sysop operator demo10"
send "S\r"
expect "remote shell on COM1 at 38400" {} timeout { fail "the batch file's arguments" }
expect "remote> " {} timeout { fail "the remote shell's prompt" }
send "echo \$((6 * 7)) in \$(pwd)\r"
expect -re {\n42 in ([^\r\n]*)\r} {} timeout { fail "the command's output" }
if {![string match "*/FILES" $expect_out(1,string)]} { fail "ran in $expect_out(1,string)" }
expect "remote> " {} timeout { fail "the prompt after the command" }
send "exit\r"
expect "Select : " {} timeout { fail "the menu after exit" }
goodbye

logon "sysop operator demo10"
send "S\r"
expect "remote> " {} timeout { fail "the second remote shell" }
send "(trap '' HUP; exec sleep 4321) & echo \"PIDS \$! \$\$\"\r"
expect -re {PIDS ([0-9]+) ([0-9]+)\r} {} timeout { fail "the job's pid" }
set f [open "$work/pids" w]
puts $f "$expect_out(1,string) $expect_out(2,string)"
close $f
expect "remote> " {} timeout { fail "the prompt after the job" }
send "setsid sh -c 'echo \$\$ >SETSID; exec sleep 3019' </dev/null >/dev/null 2>&1 &\r"
expect "remote> " {} timeout { fail "the prompt after the setsid job" }
sleep 0.5
close
wait
EOF2

gone() { [ ! -e "/proc/$1/stat" ] || [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)" = Z ]; }
read -r job shell <"$work/pids"
read -r setsid_job <"$work/host/FILES/SETSID" || fail "the setsid job did not start"
for _ in $(seq 100); do gone "$job" && gone "$shell" && gone "$setsid_job" && break; sleep 0.1; done
gone "$job" || fail "the job the remote shell started survived the dropped line"
gone "$shell" || fail "the remote shell survived the dropped line"
gone "$setsid_job" || fail "the job in a session of its own survived the dropped line"
wait_for "Waiting for Ring" 150
grep -q "Off abnormally on" "$work/host/CORVALEN.LOG" || fail "no abnormal logoff: $(cat "$work/host/CORVALEN.LOG")"
keys Escape
wait_for "HOST-EXIT=0"
# The terminal is as the host found it: what was on it before, nothing of the
# operator's shell.
[ "$(row 1)" = "before the host" ] && [ "$(row 2)" = "HOST-EXIT=0" ] || fail "not the terminal the host found"
! grep -qF "opshell>" "$work/pane" || fail "the operator's shell is still on the terminal after the host"

# --- A shell that cannot start: the screen and the prompt are back at once.
port=$(free_port)
tmux_host "$work/host" "$port" SHELL=/no/such/shell
at_file_name_prompt
keys M-c
sleep 0.5
expect_pane "$work/before" "the screen did not come back after a shell that could not start"
keys C
wait_for "Enter Filename : ABC"
keys Escape

# --- The terminal goes away while it is lent: the host ends all the same.
port=$(free_port)
tmux_host "$work/host" "$port" SHELL=/bin/sh "PS1='opshell> '"
# Not the terminal's session leader, which the hang-up would reach anyway.
host_pid=$(pgrep -P "$(tmux -S "$sock" display -p '#{pane_pid}')" -x corvalen) || fail "no host process"
at_file_name_prompt
keys M-c
wait_for "opshell>"
tmux -S "$sock" kill-server
for _ in $(seq 100); do gone "$host_pid" && break; sleep 0.1; done
gone "$host_pid" || fail "the host outlived its terminal"
echo ok
