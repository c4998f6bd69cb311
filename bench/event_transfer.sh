#!/usr/bin/env bash
# Host-to-host XModem through a call event, against lrzsz talking to itself
# over a loopback TCP link made by socat, in the same run. Host B waits on
# its virtual modem (telnet); for each case a fresh host A runs a call event
# (hour 99) that dials B, logs on and makes one transfer of a 1 MiB and of an
# 8 MiB file, 128-byte CRC blocks and 1K blocks, each way:
#   download: B's sender to A's receiver (RECEIVE: from B's FILES)
#   upload:   A's sender to B's receiver (SEND: into B's personal directory)
#   pair:     lrzsz sx / sx -k to rx -c, socat with nofork on both ends
# A case's time runs from A's start to its log's "Event concluded": the
# dialling, logon and goodbye are the same for both sizes, so the marginal
# rate (8 MiB minus 1 MiB over the time difference) is the transfer's own.
# Figures, not pass or fail.
#
# Usage: bench/event_transfer.sh [CORVALEN_BINARY]
#   EBENCH_SIZES=1,8     file sizes in MiB; the first two give the marginal rate
#   EBENCH_CASES=pair,down,up
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
bin=${1:-$src/build/bench/corvalen}
[ -x "$bin" ] || { echo "no host binary at $bin (build the bench preset first)" >&2; exit 2; }
for prog in rx sx socat; do
  command -v "$prog" >/dev/null || { echo "$prog is missing (scripts/install-deps test)" >&2; exit 2; }
done
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")
exec python3 - "$bin" "$src" <<'EOF'
import glob, os, random, shutil, socket, subprocess, sys, tempfile, time

bin_path, src = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(src, "bench", "tools"))
from benchlib import free_port, listening, same_but_padding  # noqa: E402
sizes = [int(s) for s in os.environ.get("EBENCH_SIZES", "1,8").split(",")]
cases = os.environ.get("EBENCH_CASES", "pair,down,up").split(",")
MiB = 1024 * 1024
work = tempfile.mkdtemp(prefix="ebench.")
hosts = []


def start_host(name, extra_cfg=""):
    d = os.path.join(work, name)
    shutil.copytree(os.path.join(src, "examples/demo"), d)
    if extra_cfg:
        with open(os.path.join(d, "CORVALEN.CFG"), "a") as f:
            f.write(extra_cfg)
    port = free_port()
    p = subprocess.Popen([bin_path, "--headless", "--line", f"COM1=tcp:127.0.0.1:{port}",
                          "--call-log", os.path.join(d, "calls.txt")],
                         cwd=d, stdin=subprocess.DEVNULL,
                         stdout=open(os.path.join(d, "console.txt"), "wb"), stderr=subprocess.STDOUT)
    hosts.append(p)
    while not listening(port):
        if p.poll() is not None:
            sys.exit(f"host {name} ended during start-up")
        time.sleep(0.01)
    return d, port, p


def stop(p):
    if p.poll() is None:
        p.terminate()
        p.wait(10)


def event(name, port_b, transfer, prepare):
    """Seconds from host A's start to its event's end."""
    cfg = f"CALL:9900,ATDT127.0.0.1:{port_b},ALICE,MEMBER,WONDER,0\n{transfer}\n"
    t0 = time.perf_counter()
    d, _, p = start_host(name, cfg)
    prepare(d)
    log = os.path.join(d, "CORVALEN.LOG")
    end = time.time() + 900
    while time.time() < end:
        if os.path.exists(log) and b"Event concluded" in open(log, "rb").read():
            t1 = time.perf_counter()
            stop(p)
            text = open(log, "rb").read().decode("latin-1")
            if "successful" not in text:
                sys.exit(f"{name}: the transfer failed:\n{text}")
            return t1 - t0, d
        time.sleep(0.02)
    sys.exit(f"{name}: the event never concluded")


def b_back(b_dir, calls):
    """Waits until B has logged the calls off and is waiting again."""
    log = os.path.join(b_dir, "CORVALEN.LOG")
    end = time.time() + 60
    while time.time() < end:
        if os.path.exists(log) and open(log, "rb").read().count(b"\tOff normally on ") >= calls:
            time.sleep(3)  # the modem's restart after the call
            return
        time.sleep(0.05)
    sys.exit("host B never logged the call off")


def spawn(argv):
    return subprocess.Popen(argv, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(work, "lrzsz.err"), "ab"))


def pair(path, out, one_k):
    port = free_port()
    rx = spawn(["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr", f"EXEC:rx -c {out},nofork"])
    while not listening(port):
        time.sleep(0.01)
    sx = ["sx", "-k", path] if one_k else ["sx", path]
    t0 = time.perf_counter()
    s = spawn(["socat", f"TCP:127.0.0.1:{port}", f"EXEC:{' '.join(sx)},nofork"])
    if s.wait() != 0 or rx.wait() != 0:
        sys.exit("the lrzsz pair failed: " + open(os.path.join(work, "lrzsz.err")).read()[-300:])
    return time.perf_counter() - t0


def main():
    files = {}
    for n in sizes:
        name = f"E{n}M.BIN"
        with open(os.path.join(work, name), "wb") as f:
            f.write(random.Random(n).randbytes(n * MiB))
        files[n] = name
    b_dir, port_b, b = start_host("b")
    for n in sizes:
        shutil.copy(os.path.join(work, files[n]), os.path.join(b_dir, "FILES", files[n]))

    results = {}
    serial = 0
    calls = 0
    for kind in ("pair", "down", "up"):
        if kind not in cases:
            continue
        for one_k in (False, True):
            for n in sizes:
                serial += 1
                original = os.path.join(work, files[n])
                proto = 2 if one_k else 1
                if kind == "pair":
                    out = f"PAIR{serial}.BIN"
                    secs = pair(original, out, one_k)
                    if not same_but_padding(original, os.path.join(work, out)):
                        sys.exit("pair: the file differs")
                    os.unlink(os.path.join(work, out))
                elif kind == "down":
                    secs, d = event(f"a{serial}", port_b, f"RECEIVE:C:\\FILES,{files[n]},{proto},N", lambda d: None)
                    if not same_but_padding(original, os.path.join(d, files[n])):
                        sys.exit("download: the file differs")
                else:
                    def prepare(d, n=n):
                        shutil.copy(os.path.join(work, files[n]), os.path.join(d, files[n]))
                    up = f"U{serial}.BIN"
                    secs, d = event(f"a{serial}", port_b, f"SEND:PERSONAL,{files[n]},{proto},Y", prepare)
                    stored = glob.glob(os.path.join(b_dir, "HOME", "*", files[n]))
                    if not stored or not same_but_padding(original, stored[0]):
                        sys.exit("upload: the file is not stored whole")
                    os.unlink(stored[0])
                if kind != "pair":
                    calls += 1
                    b_back(b_dir, calls)
                print(f"  {kind} {'1K' if one_k else '128'} {n} MiB: {secs:.2f} s", file=sys.stderr)
                results[(kind, one_k, n)] = secs
    stop(b)

    def marginal(kind, one_k):
        a, b = results[(kind, one_k, sizes[0])], results[(kind, one_k, sizes[1])]
        return (sizes[1] - sizes[0]) * MiB / (b - a) / 1e6 if b > a else None

    labels = {"pair": "lrzsz sx -> rx -c (socat)", "down": "event download, B -> A", "up": "event upload, A -> B"}
    print("XModem host to host through the call event, against the lrzsz pair; MB = 10^6 bytes")
    head = f"{'case':<36}{'size':>7}{'seconds':>9}{'marginal MB/s':>15}  ratio to pair"
    print(head)
    print("-" * len(head))
    for kind in ("pair", "down", "up"):
        if kind not in cases:
            continue
        for one_k in (False, True):
            m = marginal(kind, one_k) if len(sizes) > 1 else None
            pm = marginal("pair", one_k) if "pair" in cases and len(sizes) > 1 else None
            for i, n in enumerate(sizes):
                last = i == len(sizes) - 1
                row = f"{labels[kind] + (', 1K' if one_k else ', 128 CRC'):<36}{str(n) + ' MiB':>7}{results[(kind, one_k, n)]:9.2f}"
                row += f"{m:15.2f}" if last and m else f"{'':>15}"
                if last and kind != "pair" and m and pm:
                    row += f"  {m / pm:.2f}x"
                print(row)


try:
    main()
finally:
    for p in hosts:
        try:
            stop(p)
        except Exception:
            p.kill()
    shutil.rmtree(work, ignore_errors=True)
EOF
