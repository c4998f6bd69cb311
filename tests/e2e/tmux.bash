# Shared helpers of the scripts that run the host on a real terminal: a tmux
# server on a socket of its own in a work directory, removed when the script
# ends, and reads of its 80x25 pane that try again until the terminal shows
# what is awaited (the host draws in its own time).
# tmux_work: sets work and sock; later servers get fresh sockets (tmux_socket).
tmux_work() {
  command -v tmux >/dev/null || { echo "FAIL: tmux is not installed (scripts/install-deps test)"; exit 1; }
  work=$(mktemp -d)
  sock="$work/tmux"
  trap 'tmux -S "$sock" kill-server 2>/dev/null || true; eval "${TMUX_CLEANUP:-}"; rm -rf "$work"' EXIT
}
# A fresh socket for each server: a new session on the socket of one that is
# still going away meets a dying server ("server exited unexpectedly").
tmux_socket() {
  tmux -S "$sock" kill-server 2>/dev/null || true
  starts=$((${starts:-0} + 1))
  sock="$work/tmux.$starts"
}
fail() { echo "FAIL: $*"; echo "--- pane:"; cat "$work/pane" 2>/dev/null || true; exit 1; }
capture() { tmux -S "$sock" capture-pane -p >"$work/pane"; }
wait_for() {
  for _ in $(seq "${2:-80}"); do
    capture
    grep -qF -- "$1" "$work/pane" && return 0
    sleep 0.1
  done
  fail "never saw: $1"
}
row() { sed -n "${1}p" "$work/pane"; }
rtrim() { local s="$1"; printf '%s' "${s%"${s##*[! ]}"}"; }
# expect_row ROW COLUMN TEXT: the pane's row holds TEXT from COLUMN on, blanks
# before.
expect_row() {
  local want got
  want="$(printf '%*s%s' $(($2 - 1)) '' "$3")"
  for _ in $(seq 50); do
    capture
    got="$(row "$1")"
    [ "$(rtrim "$got")" = "$(rtrim "$want")" ] && return 0
    sleep 0.1
  done
  fail "row $1: got '$got', want '$want'"
}
# expect_pane FILE WHAT: the pane shows again what FILE holds.
expect_pane() {
  for _ in $(seq 80); do
    capture
    cmp -s "$work/pane" "$1" && return 0
    sleep 0.1
  done
  diff "$1" "$work/pane" || true
  fail "$2"
}
keys() { tmux -S "$sock" send-keys "$@"; }
# tmux_host HOST_DIR PORT [VAR=VALUE...]: the host ($bin) in a fresh 80x25
# pane on the virtual modem at 127.0.0.1:PORT, with the variables given, once
# it waits for a call; run through $HOST_AS when set (a command that runs
# the host as another account). The pane shows "before the host" on its
# first row before the host starts, and HOST-EXIT=status when it ends.
tmux_host() {
  local dir=$1 port=$2
  shift 2
  tmux_socket
  tmux -u -S "$sock" -f /dev/null new-session -d -x 80 -y 25 \
    "cd $dir && echo 'before the host' && env TERM=screen LC_ALL=C.UTF-8 $* ${HOST_AS:-} $bin --line COM1=tcp:127.0.0.1:$port; echo HOST-EXIT=\$?; sleep 60"
  wait_for "Waiting for Ring"
}
