#!/usr/bin/env bash
# CPU of the real host while it waits for calls: corvalen on a copy of the
# demo directory, headless, its virtual modem on a free loopback port. Once
# the modem has answered the start-up's init and the host sits in its
# waiting loop, the host's CPU time (utime + stime of /proc/PID/stat) is read
# over SECONDS of wall time and printed as a share of one core. A figure,
# not a pass or fail; the goal is under 0.5 %.
#
# Usage: bench/idle_cpu.sh [CORVALEN_BINARY] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
bin=${1:-$src/build/bench/corvalen}
seconds=${2:-30}
[ -x "$bin" ] || { echo "no host binary at $bin (build the bench preset first)" >&2; exit 2; }
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")

dir=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cp -r "$src/examples/demo/." "$dir"
# DBUG only makes the start-up print its modem dialogue, which tells this
# script when the init got its OK; the waiting loop prints nothing either way.
printf 'DBUG\n' >>"$dir/CORVALEN.CFG"
(cd "$dir" && exec "$bin" --headless --line "COM1=tcp:127.0.0.1:$port" --call-log "$dir/calls.txt" \
   >"$dir/console.txt" 2>&1 </dev/null) &
pid=$!

# The init answered OK: what follows it up to the waiting loop takes no time.
for _ in $(seq 1 200); do
  grep -q '^Init\. attempt #.*OK' "$dir/console.txt" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { echo "the host ended during start-up:" >&2; cat "$dir/console.txt" >&2; exit 1; }
  sleep 0.1
done
grep -q '^Init\. attempt #.*OK' "$dir/console.txt" || { echo "the host never reached the waiting loop:" >&2; cat "$dir/console.txt" >&2; exit 1; }
sleep 1

ticks() {
  # Fields after the command name, which is in parentheses: utime is the
  # 14th field of the line, stime the 15th.
  local stat rest
  stat=$(<"/proc/$pid/stat")
  rest=${stat##*) }
  # shellcheck disable=SC2086
  set -- $rest
  echo $(( ${12} + ${13} ))
}
now_ns() { date +%s%N; }

# The scheduler's own count in nanoseconds, where the kernel keeps one: the
# same CPU time without the tick's granularity.
run_ns() { if [ -r "/proc/$pid/schedstat" ]; then read -r n _ <"/proc/$pid/schedstat"; echo "$n"; else echo 0; fi; }

hz=$(getconf CLK_TCK)
t0=$(now_ns); c0=$(ticks); r0=$(run_ns)
sleep "$seconds"
t1=$(now_ns); c1=$(ticks); r1=$(run_ns)
kill -0 "$pid" 2>/dev/null || { echo "the host ended while measured:" >&2; cat "$dir/console.txt" >&2; exit 1; }

awk -v c="$((c1 - c0))" -v hz="$hz" -v ns="$((t1 - t0))" -v run="$((r1 - r0))" 'BEGIN {
  wall = ns / 1e9; cpu = c / hz
  printf "idle host waiting for calls: %.2f s CPU in %.1f s = %.3f %% of one core (utime+stime, %d ticks; goal < 0.5 %%)\n",
    cpu, wall, 100 * cpu / wall, c
  if (run > 0) printf "  by the scheduler'"'"'s count: %.3f %% of one core\n", 100 * run / ns
}'
