#!/usr/bin/env bash
# The local screen on a real terminal. tmux runs the screen demo (the waiting
# screen and its keys) in an 80x25 pane; the test reads the pane back and
# types at it: centred rows, F1, key codes, the transfer window's frame in a
# UTF-8 and in a C locale, resizes, the whole picture back after others wrote
# on the terminal (Ctrl-L, a stop and continue by SIGSTOP or by SIGTSTP under a
# job-control shell, a SIGTSTP that cannot stop), ending by ESC and by signals
# with the terminal left sane, a bad TERM and no terminal at all.
# Usage: screen_tmux.sh CORVALEN_BINARY SOURCE_DIR
set -euo pipefail

demo="$(dirname "$1")/screen_demo"
[ -x "$demo" ] || { echo "FAIL: no $demo"; exit 1; }
. "$(dirname "$0")/tmux.bash"
tmux_work

rep() { local s=""; for _ in $(seq "$2"); do s+="$1"; done; printf '%s' "$s"; }

# start LOCALE [TERM [TEXT]]: a fresh pane running the demo, once it shows TEXT.
start() {
  start_command "env LC_ALL=$1 LANG=$1 TERM=${2:-screen} $demo --pid-file $work/pid; echo DEMO-EXIT=\$?" "${3:-}"
}
# The same under a shell with job control: a stopped demo is continued by fg.
start_with_jobs() {
  start_command "bash -c 'set -m; env LC_ALL=C.UTF-8 TERM=screen $demo --pid-file $work/pid; st=\$?;
    while [ \$st -gt 128 ] && jobs %1 >/dev/null 2>&1; do sleep 0.5; fg %1 >/dev/null; st=\$?; done;
    echo DEMO-EXIT=\$st'"
}
start_command() {
  tmux_socket
  rm -f "$work/pid" "$work/stty"
  tmux -u -S "$sock" -f /dev/null new-session -d -x 80 -y 25 "$1; stty -a >$work/stty; sleep 60"
  wait_for "${2:-Waiting for Ring}"
  for _ in $(seq 20); do [ -s "$work/pid" ] && break; sleep 0.1; done
}
# Writes over the picture behind the demo's back and scrolls the terminal,
# as a stray line on standard error would.
scribble() {
  capture
  cp "$work/pane" "$work/picture"
  printf '\033[3;5HSCRIBBLE\033[25;70H%s\n\n' "$1" >"$(tmux -S "$sock" display -p '#{pane_tty}')"
  wait_for "SCRIBBLE"
}
# The pane shows again what it showed before the scribble.
expect_picture_back() { expect_pane "$work/picture" "$1: the picture did not come back"; }
expect_sane_end() {
  wait_for "DEMO-EXIT=0"
  for _ in $(seq 20); do [ -s "$work/stty" ] && break; sleep 0.1; done
  tr ' ;' '\n\n' <"$work/stty" | grep -qx icanon || fail "terminal left without icanon"
  tr ' ;' '\n\n' <"$work/stty" | grep -qx echo || fail "terminal left without echo"
}
waiting_rows() {
  expect_row 7 29 " Corvalen Plus - V1.11 "
  expect_row 11 33 "Waiting for Ring"
  expect_row 12 30 " Ringback Not Enabled "
  expect_row 14 31 "Chat Mode <ENABLED> "
  expect_row 16 23 "Press <RETURN> once for local logon"
  expect_row 17 24 "Press <ESC> to exit Corvalen Plus"
  expect_row 20 26 "Press <F1> to toggle Chat Mode"
}

# --- UTF-8 terminal: the waiting screen and its keys
start C.UTF-8
waiting_rows

keys F1
wait_for "Chat Mode <DISABLED>"
expect_row 14 31 "Chat Mode <DISABLED>"
keys F1
wait_for "Chat Mode <ENABLED>"
expect_row 14 31 "Chat Mode <ENABLED> "

# key codes as the PC gave them (row 25 shows the last key)
check_key() {
  keys "$1"
  for _ in $(seq 50); do
    capture
    [ "$(rtrim "$(row 25)")" = "Key: $2" ] && return 0
    sleep 0.1
  done
  fail "$1 did not give Key: $2"
}
check_key M-c "0 46"
check_key Up "0 72"
check_key F10 "0 68"
check_key BSpace "8"
check_key Enter "13"
check_key C-a "1"
# a sequence no terminfo entry knows types nothing
tmux -S "$sock" send-keys -H 1b 5b 39 39 3b 39 7e
sleep 0.3
capture
expect_row 25 1 "Key: 1"
# a burst
keys -l "$(rep 0123456789 20)"
check_key 8 "56"

# the transfer window, framed and titled
keys w
wait_for "Download"
expect_row 5 10 "╔$(rep ═ 24) Download $(rep ═ 24)╗"
expect_row 7 10 "║ Blocks :$(rep ' ' 49)║"
expect_row 14 10 "╚$(rep ═ 58)╝"
keys c
wait_for "Waiting for Ring"
waiting_rows

# resizes while drawing: small (the middle, clipped), large (centred), back
tmux -S "$sock" resize-window -x 40 -y 10
sleep 0.3
wait_for "Press <ESC>"
expect_row 10 4 "Press <ESC> to exit Corvalen Plus"
tmux -S "$sock" resize-window -x 200 -y 60
sleep 0.3
wait_for "Press <F1>"
expect_row 28 93 "Waiting for Ring"
tmux -S "$sock" resize-window -x 80 -y 25
sleep 0.3
wait_for "Press <F1>"
waiting_rows

# others wrote on the terminal: Ctrl-L draws everything (and is no key for the host)
scribble "ctrl-l"
keys C-l
expect_picture_back "Ctrl-L"
# stopped and continued from outside
scribble "stop"
kill -STOP "$(cat "$work/pid")"
sleep 0.3
kill -CONT "$(cat "$work/pid")"
expect_picture_back "SIGSTOP and SIGCONT"
# a SIGTSTP that cannot stop (no job control: the demo's process group is orphaned)
scribble "tstp"
kill -TSTP "$(cat "$work/pid")"
expect_picture_back "SIGTSTP without job control"
keys F1
wait_for "Chat Mode <DISABLED>"
keys F1
wait_for "Chat Mode <ENABLED>"

keys Escape
expect_sane_end

# --- stopped by SIGTSTP under a job-control shell, continued by fg: the
# terminal back in the demo's modes (keys are read at once) and drawn whole
start_with_jobs
scribble "job"
kill -TSTP "$(cat "$work/pid")"
expect_picture_back "SIGTSTP and fg"
keys F1
wait_for "Chat Mode <DISABLED>"
keys Escape
expect_sane_end

# --- C locale: box lines as ASCII; signals end the program in order
for sig in TERM INT HUP; do
  start C
  keys w
  wait_for "Download"
  expect_row 5 10 "+$(rep = 24) Download $(rep = 24)+"
  expect_row 6 10 "|$(rep ' ' 58)|"
  kill -"$sig" "$(cat "$work/pid")"
  expect_sane_end
done

# --- a terminal type nobody knows: the demo runs headless, text as lines
start C.UTF-8 no-such-terminal "screen demo ready"
kill -TERM "$(cat "$work/pid")"
wait_for "screen demo ended"
expect_sane_end

# --- no terminal at all
"$demo" --pid-file "$work/pid2" >"$work/out" 2>&1 </dev/null &
bg=$!
for _ in $(seq 50); do grep -q "screen demo ready" "$work/out" 2>/dev/null && break; sleep 0.1; done
kill -TERM "$(cat "$work/pid2")"
wait "$bg" || fail "headless demo ended with $?"
[ "$(cat "$work/out")" = "$(printf 'screen demo ready\nscreen demo ended')" ] ||
  { cp "$work/out" "$work/pane"; fail "headless output"; }

echo "PASS"
