# Shared helpers of the end-to-end scripts: a demo host in a fresh directory
# on a free loopback port, stopped when the script ends.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# start_demo_host BIN SRC [extra options...]: sets HOST_DIR, HOST_PORT, HOST_PID.
# HOST_LINE_MODE is tcp (telnet, the default) or raw; HOST_LINE_ADDRESS the
# address it listens on (127.0.0.1; [::] for IPv6 and IPv4); HOST_FILE_LIMIT, when
# set, is the host's file size limit in KB (ulimit -f); HOST_CLEANUP runs at exit.
# listening PORT: something listens on that TCP port, seen without calling
# it (a call would ring the host).
# An IPv6 listener (on [::] it takes IPv4 callers too) shows in tcp6.
listening() {
  grep -qi ":$(printf '%04X' "$1") 00000000:0000 0A" /proc/net/tcp ||
    grep -qi ":$(printf '%04X' "$1") 00000000000000000000000000000000:0000 0A" /proc/net/tcp6 2>/dev/null
}
# await_listening PORT: waits up to 10 s for something to listen on PORT.
await_listening() {
  for _ in $(seq 1 200); do
    listening "$1" && return 0
    sleep 0.05
  done
  echo "nothing listens on port $1"; return 1
}

start_demo_host() {
  local bin=$1 src=$2
  shift 2
  HOST_DIR=$(mktemp -d)
  HOST_PORT=$(free_port)
  cp -r "$src/examples/demo/." "$HOST_DIR"
  (cd "$HOST_DIR" && { [ -z "${HOST_FILE_LIMIT:-}" ] || ulimit -f "$HOST_FILE_LIMIT"; } &&
     exec "$bin" --headless --line "COM1=${HOST_LINE_MODE:-tcp}:${HOST_LINE_ADDRESS:-127.0.0.1}:$HOST_PORT" \
     --call-log "$HOST_DIR/calls.txt" "$@" >"$HOST_DIR/console.txt" 2>&1 </dev/null) &
  HOST_PID=$!
  trap 'stop_demo_host; eval "${HOST_CLEANUP:-}"' EXIT
  for _ in $(seq 1 100); do
    if listening "$HOST_PORT"; then return 0; fi
    kill -0 "$HOST_PID" 2>/dev/null || { cat "$HOST_DIR/console.txt"; return 1; }
    sleep 0.05
  done
  echo "the host never listened"; cat "$HOST_DIR/console.txt"; return 1
}

# start_ssh_host BIN SRC [extra options...]: start_demo_host with its SSH
# door on a free loopback port, SSH_PORT, listening; SSH_HOME (exported) is
# a fresh home directory for the ssh client, removed with the host.
# Without OpenSSH's client the script ends here, skipped.
start_ssh_host() {
  local bin=$1 src=$2
  shift 2
  command -v ssh >/dev/null || { echo "no ssh client: skipped"; exit 0; }
  SSH_PORT=$(free_port)
  start_demo_host "$bin" "$src" --ssh "127.0.0.1:$SSH_PORT" "$@"
  for _ in $(seq 1 200); do
    listening "$SSH_PORT" && break
    sleep 0.05
  done
  listening "$SSH_PORT" || { echo "the SSH door never listened"; cat "$HOST_DIR/console.txt"; return 1; }
  export SSH_HOME
  SSH_HOME=$(mktemp -d)
}

stop_demo_host() {
  [ -n "${HOST_PID:-}" ] && kill "$HOST_PID" 2>/dev/null && wait "$HOST_PID" 2>/dev/null
  [ -n "${HOST_DIR:-}" ] && rm -rf "$HOST_DIR"
  [ -n "${SSH_HOME:-}" ] && rm -rf "$SSH_HOME"
  HOST_PID="" SSH_HOME=""
}

# unit_command UNIT BIN LINE OPTIONS: sets the array unit_argv to the service
# unit's ExecStart as systemd expands it for corvalen@COM1 with
# CORVALEN_LINE=LINE and CORVALEN_OPTIONS=OPTIONS (%i the instance, ${VAR}
# one word, a bare $VAR split into words, none when empty), running BIN.
unit_command() {
  local unit=$1 bin=$2 line=$3 options=$4 exec_start word words
  exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
  [ -n "$exec_start" ] || { echo "no ExecStart= in $unit"; return 1; }
  read -r -a words <<<"$exec_start"
  unit_argv=()
  for word in "${words[@]}"; do
    word=${word//%i/COM1}
    word=${word//\$\{CORVALEN_LINE\}/$line}
    case "$word" in
      /usr/local/bin/corvalen) unit_argv+=("$bin") ;;
      \$CORVALEN_OPTIONS) unit_argv+=($options) ;;
      *) unit_argv+=("$word") ;;
    esac
  done
}
