#!/usr/bin/env bash
# The operator page and chat on a real terminal and a real telnet client: the
# host runs in an 80x25 tmux pane; a telnet caller pages (O), the pane shows
# who pages, the operator's F1 (tmux send-keys) opens the chat, what either
# side types shows on both screens, and F1 ends it with the caller back at
# the menu.
# Usage: chat_tmux.sh CORVALEN_BINARY SOURCE_DIR
set -euo pipefail
bin=$1 src=$2
. "$src/tests/e2e/lib.bash"
. "$src/tests/e2e/tmux.bash"
tmux_work
cp -r "$src/examples/demo" "$work/host"
port=$(free_port)
tmux_host "$work/host" "$port"

expect - "$port" "$sock" "$src" <<'EOF2' || fail "caller"
set port [lindex $argv 0]
set sock [lindex $argv 1]
source [lindex $argv 2]/tests/e2e/caller.tcl

logon "guest caller guest"
send "O\r"
expect "Paging operator for 30 seconds. Press any key to cancel." {} timeout { fail "the page" }
expect "\x07" {} timeout { fail "the page's bell" }
pane_shows "GUEST CALLER is Paging..."
pane_shows "SysOp - Press <F1> to initiate Chat, then <F1> to cancel"
keys F1
expect "SysOp Chat Active" {} timeout { fail "the chat did not open" }
pane_shows "SysOp Chat Active"
send "hello from the caller"
expect "hello from the caller" {} timeout { fail "the caller's own text" }
pane_shows "hello from the caller"
send "\r"
keys "hi from the sysop" Enter
expect "hi from the sysop" {} timeout { fail "the operator's text at the caller" }
pane_shows "hi from the sysop"
keys F1
expect "SysOp Chat Ended" {} timeout { fail "F1 did not end the chat" }
pane_shows "SysOp Chat Ended"
expect "Select : " {} timeout { fail "the menu after the chat" }
goodbye
EOF2
wait_for "Waiting for Ring" 150
keys Escape
wait_for "HOST-EXIT=0"
echo ok
