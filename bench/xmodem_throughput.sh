#!/usr/bin/env bash
# XModem throughput of the real host over its virtual modem (raw TCP on
# loopback), against lrzsz talking to itself over a loopback TCP link made
# by socat, in the same run; then ZModem through the host's program relay
# (the demo's ZMSEND/ZMRECV run sz and rz on the line) against sz and rz
# over socat. A 1 MiB and an 8 MiB file each way:
#   download: the host's sender to lrzsz rx -c (choice 1, 128-byte CRC; choice 2, 1K)
#   upload:   lrzsz sx (128) and sx -k (1K) to the host's receiver
#   pair:     lrzsz sx / sx -k to rx -c, socat with nofork on both ends
#   zdown, zup: choice 3, the host's sz to the caller's rz, the caller's sz
#             to the host's rz; zpair: sz to rz over socat
#   zbdown, zbup: the same programs behind bench/tools/pty_relay, the least
#             relay between a TCP caller and a program on ptys as the host
#             runs one (over telnet its caller runs under the caller's relay
#             passing the bytes unchanged): the host's rate over its rate is
#             what the host costs beyond the terminals themselves
# The logon dialogue is done here; then lrzsz is exec'd with the call's
# socket as its standard input and output: on a raw line no relay sits in
# the path (over telnet see XBENCH_LINE).
# Downloads start rx 1.1 s after "Begin your Download" (the sender first
# waits for a second of quiet), uploads start sx at once. Nothing is
# subtracted: the marginal rate (8 MiB minus 1 MiB over the time difference)
# leaves out the fixed waits of both sides. CPU per MiB is of the 8 MiB run:
# for the host its process (/proc/PID/schedstat), for lrzsz the exited
# program's rusage. The ratios compare a host case with the pair of the same
# block size: the marginal rate, and the CPU against the lrzsz program in
# the same role (sx for downloads, rx for uploads); with XBENCH_REPEAT above
# 1 the summary also gives the median and range of each round's own ratio,
# which the machine's drift between rounds moves less. Each run's line on
# standard error tells what share of the machine's CPU the hypervisor took
# meanwhile (steal in /proc/stat): a run slowed by that shows it. With the
# pair, each round also runs bench/tools/block_floor (next to the binary):
# the bare blocks and a one-byte answer over loopback TCP, blocking calls and
# nothing else, the floor under anything that pays a wake-up a block (the
# median of three runs a round); the floor rows put the host's rate and CPU
# beside it. Figures, not pass or fail.
#
# Usage: bench/xmodem_throughput.sh [CORVALEN_BINARY]
#   XBENCH_REPEAT=N   runs each case N times and keeps the fastest (default 1)
#   XBENCH_SIZES=1,8  file sizes in MiB; the first two give the marginal rate
#   XBENCH_ZSIZES=8,64  the same for ZModem, which is some 20 times faster
#   XBENCH_CASES=pair,down,up,zpair,zdown,zup,zbdown,zbup   the cases to run
#   XBENCH_LINE=raw|telnet  the host's line (default raw); over telnet the
#             caller's lrzsz runs under bench/tools/telnet_pipe (built with
#             the bench preset), a relay process pinned with lrzsz to one
#             CPU, which doubles 0xFF towards the host and undoes it back.
#             The XModem pair then pays the same hop on the caller's side:
#             for the downloads rx, for the uploads sx runs under the same
#             relay, pinned, passing the bytes unchanged (its peer is plain
#             lrzsz); so the host's end alone does telnet work, in its CPU.
#             ZModem's caller runs under the relay unpinned (a stream pays
#             no wake-up a block); its pair stays sz -> rz over plain TCP.
#   XBENCH_RELAY=pinned|spread  spread leaves the caller's relay and lrzsz
#             where the scheduler puts them (two more cross-CPU wake-ups a
#             block), to see what the pinning saves
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
bin=${1:-$src/build/bench/corvalen}
[ -x "$bin" ] || { echo "no host binary at $bin (build the bench preset first)" >&2; exit 2; }
for prog in rx sx rz sz socat; do
  command -v "$prog" >/dev/null || { echo "$prog is missing (scripts/install-deps test)" >&2; exit 2; }
done
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")
exec python3 - "$bin" "$src" <<'EOF'
import os, random, select, shutil, signal, socket, statistics, subprocess, sys, tempfile, time

bin_path, src = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(src, "bench", "tools"))
from benchlib import free_port, listening, same_but_padding  # noqa: E402
repeat = max(1, int(os.environ.get("XBENCH_REPEAT", "1")))
sizes = [int(s) for s in os.environ.get("XBENCH_SIZES", "1,8").split(",")]
zsizes = [int(s) for s in os.environ.get("XBENCH_ZSIZES", "8,64").split(",")]
zmodem = ("zpair", "zdown", "zup", "zbdown", "zbup")


def sizes_of(kind):
    return zsizes if kind in zmodem else sizes

cases = os.environ.get("XBENCH_CASES", "pair,down,up,zpair,zdown,zup,zbdown,zbup").split(",")
blocks = [b == "1K" for b in os.environ.get("XBENCH_BLOCKS", "128,1K").split(",")]
# A command the host runs under (a profiler); its CPU figures are then the wrapper's.
wrap = os.environ.get("XBENCH_HOST_WRAP", "").split()
telnet = os.environ.get("XBENCH_LINE", "raw") == "telnet"
telnet_pipe = os.path.join(os.path.dirname(bin_path), "telnet_pipe")
# The least a block and its answer cost here (bench/tools/block_floor.cpp).
block_floor = os.path.join(os.path.dirname(bin_path), "block_floor")
pty_relay = os.path.join(os.path.dirname(bin_path), "pty_relay")
if any(c in ("zbdown", "zbup") for c in cases) and not os.access(pty_relay, os.X_OK):
    sys.exit(f"no {pty_relay} (build the bench preset)")
if telnet and not os.access(telnet_pipe, os.X_OK):
    sys.exit(f"no {telnet_pipe} (build the bench preset)")
relay = [telnet_pipe] + (["--spread"] if os.environ.get("XBENCH_RELAY", "pinned") == "spread" else [])
# The pairs a host case is compared with: over telnet the caller's end of
# the pair runs under the same relay (pair: rx, for the downloads; pairup:
# sx, for the uploads).
pairs = ("pair", "pairup") if telnet else ("pair",)


def peer_of(kind):
    if kind in zmodem:
        return "zpair"
    return "pairup" if kind == "up" and telnet else "pair"
IAC = 255
MiB = 1024 * 1024
work = tempfile.mkdtemp(prefix="xbench.")
host = None      # what was started: the host, or the wrapper it runs under
host_pid = None  # the host's own process


def make_file(path, size, seed):
    rnd = random.Random(seed)
    with open(path, "wb") as f:
        f.write(rnd.randbytes(size))


def spawn(argv, sock=None):
    """Forks argv with sock as fd 0 and 1; returns (pid, time it exec'd)."""
    r, w = os.pipe2(os.O_CLOEXEC)
    pid = os.fork()
    if pid == 0:
        try:
            os.close(r)
            if sock is not None:
                os.dup2(sock.fileno(), 0)
                os.dup2(sock.fileno(), 1)
            else:
                null = os.open(os.devnull, os.O_RDWR)
                os.dup2(null, 0)
                os.dup2(null, 1)
            err = os.open(os.path.join(work, "lrzsz.err"), os.O_WRONLY | os.O_CREAT | os.O_APPEND)
            os.dup2(err, 2)
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    os.close(w)
    os.read(r, 1)  # EOF once the exec succeeded
    os.close(r)
    return pid, time.perf_counter()


def reap(pid, what):
    _, status, ru = os.wait4(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"{what} ended with {code}; its messages: {open(os.path.join(work, 'lrzsz.err')).read()[-500:]}")
    return time.perf_counter(), ru.ru_utime + ru.ru_stime


def machine_ticks():
    """The machine's CPU ticks so far: (stolen by the hypervisor, all)."""
    with open("/proc/stat") as f:
        fields = [int(v) for v in f.readline().split()[1:]]
    return fields[7] if len(fields) > 7 else 0, sum(fields[:8])


def host_cpu():
    """CPU seconds the host used so far: the scheduler's count, else ticks."""
    try:
        with open(f"/proc/{host_pid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9
    except OSError:
        with open(f"/proc/{host_pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Call:
    """One caller, logged on, at the menu between transfers."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.text = b""
        self.telnet_state = 0  # bytes of a command still to drop
        if telnet:
            # What the host offers, agreed: its ECHO and SGA, BINARY both ways.
            self.sock.sendall(bytes([IAC, 253, 1, IAC, 253, 3, IAC, 253, 0, IAC, 251, 0]))
        self.expect("Enter First Name", 60)
        self.sock.sendall(b"guest caller guest\r")

    def expect(self, what, timeout=40):
        choices = (what,) if isinstance(what, str) else what
        end = time.time() + timeout
        while not any(w.encode() in self.text for w in choices):
            left = end - time.time()
            if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                sys.exit(f"never saw {what!r}; last: {self.text[-300:]!r}")
            data = self.sock.recv(65536)
            if not data:
                sys.exit(f"line dropped waiting for {what!r}; last: {self.text[-300:]!r}")
            self.text += self.untelnet(data) if telnet else data
        seen = min((w for w in choices if w.encode() in self.text), key=lambda w: self.text.index(w.encode()))
        self.text = self.text[self.text.index(seen.encode()) + len(seen):]
        return seen

    def untelnet(self, data):
        """The host's text without its negotiation (only WILL/DO and
        doubled IACs come before the transfers)."""
        out = bytearray()
        for b in data:
            if self.telnet_state == 1:  # after IAC
                if b == IAC:
                    out.append(b)
                    self.telnet_state = 0
                else:
                    self.telnet_state = 2 if 251 <= b <= 254 else 0
            elif self.telnet_state == 2:  # the option
                self.telnet_state = 0
            elif b == IAC:
                self.telnet_state = 1
            else:
                out.append(b)
        return bytes(out)

    def to_menu(self):
        while self.expect(("Select :", "Press <ENTER> to Continue...")) != "Select :":
            time.sleep(1.2)  # the pause drains the line for a second first
            self.sock.sendall(b"\r")

    def transfer(self, command, choice, argv):
        """Gives the command, then lrzsz talks to the host on the socket.
        Seconds, host CPU seconds and lrzsz CPU seconds of the transfer."""
        self.to_menu()
        self.sock.sendall(command.encode() + b"\r")
        self.expect("Enter a number : ")
        self.sock.sendall(choice.encode() + b"\r")
        if choice == "3":  # the program relay: its last words before the program starts
            self.expect(("Start your Download\r\n", "Start your Upload\r\n"))
        else:
            self.expect("(CTRL-X to Abort)")
        if self.text.strip(b"\r\n"):
            sys.exit(f"bytes after the prompt: {self.text[:80]!r}")
        self.text = b""
        if command.startswith("D") and choice != "3":
            time.sleep(1.1)
        c0 = host_cpu()
        if not telnet:
            command_line = argv
        elif choice == "3":
            # ZModem streams: its caller's relay stays unpinned, as before.
            command_line = [telnet_pipe, "--spread"] + argv
        else:
            command_line = relay + argv
        pid, t0 = spawn(command_line, self.sock)
        t1, cpu = reap(pid, argv[0])
        time.sleep(0.05)  # the host takes the last ACK
        return t1 - t0, host_cpu() - c0, cpu


def pair(size_file, out, one_k, relayed=None):
    """sx to rx -c; relayed ("rx" or "sx") runs that end under the caller's
    relay, passing the bytes unchanged."""
    hop = " ".join(relay + ["--plain"]) + " "
    port = free_port()
    rx_pid, _ = spawn(["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr",
                       f"EXEC:{hop if relayed == 'rx' else ''}rx -c {out},nofork"])
    while not listening(port):
        time.sleep(0.01)
    sx = ["sx", "-k", size_file] if one_k else ["sx", size_file]
    sx_pid, t0 = spawn(["socat", f"TCP:127.0.0.1:{port}",
                        f"EXEC:{hop if relayed == 'sx' else ''}{' '.join(sx)},nofork"])
    t1, sx_cpu = reap(sx_pid, "sx")
    t2, rx_cpu = reap(rx_pid, "rx")
    return max(t1, t2) - t0, sx_cpu, rx_cpu


def zpair(size_file):
    port = free_port()
    rz_pid, _ = spawn(["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr", "EXEC:rz -b -y -q,nofork"])
    while not listening(port):
        time.sleep(0.01)
    sz_pid, t0 = spawn(["socat", f"TCP:127.0.0.1:{port}", f"EXEC:sz -b -q {size_file},nofork"])
    t1, sz_cpu = reap(sz_pid, "sz")
    t2, rz_cpu = reap(rz_pid, "rz")
    return max(t1, t2) - t0, sz_cpu, rz_cpu


def zbare(program, caller, cwd):
    """program (sz or rz) behind the bare pty relay, started in cwd; caller
    (rz or sz) on a TCP connection to it, over telnet under the caller's
    relay passing the bytes unchanged."""
    port = free_port()
    cpu_file = os.path.join(work, "bare.cpu")
    relay_pid, _ = spawn(["sh", "-c", 'cd "$1" && shift && exec "$@"', "sh", cwd, pty_relay, "--cpu", cpu_file,
                          str(port)] + program)
    while not listening(port):
        time.sleep(0.01)
    sock = socket.create_connection(("127.0.0.1", port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    caller_pid, t0 = spawn(([telnet_pipe, "--plain", "--spread"] if telnet else []) + caller, sock)
    sock.close()
    t1, _ = reap(caller_pid, caller[0])
    t2, _ = reap(relay_pid, "pty_relay")
    with open(cpu_file) as f:
        program_cpu = float(f.read())
    return max(t1, t2) - t0, program_cpu, 0


def host_process(pid):
    """The host's process under pid: pid itself, or a descendant of a wrapper."""
    for _ in range(200):
        todo = [pid]
        while todo:
            p = todo.pop()
            try:
                if os.path.realpath(f"/proc/{p}/exe") == bin_path:
                    return p
                children = [int(c) for task in os.listdir(f"/proc/{p}/task")
                            for c in open(f"/proc/{p}/task/{task}/children").read().split()]
                # A wrapper that runs the host in its own process (valgrind's
                # tool) leaves the host's path in its command line, not in exe.
                argv = open(f"/proc/{p}/cmdline", "rb").read().split(b"\0")
                exe = os.path.basename(os.path.realpath(f"/proc/{p}/exe"))
                if wrap and not children and bin_path.encode() in argv and exe != os.path.basename(wrap[0]):
                    return p
                todo += children
            except OSError:
                pass
        time.sleep(0.05)
    sys.exit("the host never started")


def main():
    global host, host_pid
    hostdir = os.path.join(work, "host")
    shutil.copytree(os.path.join(src, "examples/demo"), hostdir)
    files = {}
    for n in sorted(set(sizes + (zsizes if any(c in zmodem for c in cases) else []))):
        name = f"X{n}M.BIN"
        make_file(os.path.join(work, name), n * MiB, n)
        shutil.copy(os.path.join(work, name), os.path.join(hostdir, "FILES", name))
        files[n] = name
    port = free_port()
    host = subprocess.Popen(wrap + [bin_path, "--headless", "--line", f"COM1={'tcp' if telnet else 'raw'}:127.0.0.1:{port}",
                             "--call-log", os.path.join(hostdir, "calls.txt")],
                            cwd=hostdir, stdin=subprocess.DEVNULL,
                            stdout=open(os.path.join(hostdir, "console.txt"), "wb"), stderr=subprocess.STDOUT)
    host_pid = host_process(host.pid)
    for _ in range(200):
        if listening(port):
            break
        if host.poll() is not None:
            sys.exit("the host ended during start-up")
        time.sleep(0.05)
    else:
        sys.exit("the host never listened")

    results = {}  # (case, size) -> (seconds, cpu of the measured side, cpu of the other)
    by_round = {}  # (case, size) -> {round: seconds}, for the ratio of each round
    failures = {}  # (case, size) -> what went wrong, when no run of it succeeded
    def keep(key, value, round_no, steal):
        print(f"  {key[0]} {'1K' if key[1] else '128'} {key[2]} MiB: {value[0]:.2f} s"
              f" (stolen {100 * steal:.1f} % of the machine's CPU meanwhile)", file=sys.stderr)
        by_round.setdefault(key, {})[round_no] = value[0]
        if key not in results or value[0] < results[key][0]:
            results[key] = value

    recv_dir = os.path.join(work, "recv")
    os.mkdir(recv_dir)
    os.chdir(recv_dir)
    serial = 0

    def run_pair(one_k, n, relayed=None):
        out = f"PAIR{serial}.BIN"  # rx takes no absolute path
        value = pair(os.path.join(work, files[n]), out, one_k, relayed)
        if not same_but_padding(os.path.join(work, files[n]), out):
            sys.exit(f"pair: {out} differs")
        os.unlink(out)
        return value

    def run_down(one_k, n):
        out = f"D{serial}.BIN"
        value = call.transfer(f"D {files[n]}", "2" if one_k else "1", ["rx", "-c", out])
        if not same_but_padding(os.path.join(work, files[n]), out):
            sys.exit(f"download: {out} differs")
        os.unlink(out)
        return value

    def run_up(one_k, n):
        up = f"U{serial}.BIN"
        shutil.copy(os.path.join(work, files[n]), up)
        value = call.transfer(f"U {up}", "2" if one_k else "1", ["sx", "-k", up] if one_k else ["sx", up])
        stored = [os.path.join(d, f) for d in (os.path.join(hostdir, "UPLOAD"), os.path.join(hostdir, "FILES"))
                  for f in os.listdir(d) if f.upper() == up]
        if not stored or not same_but_padding(up, stored[0]):
            sys.exit(f"upload: {up} not stored whole")
        os.unlink(stored[0])
        os.unlink(up)
        return value

    def run_zpair(one_k, n):
        value = zpair(os.path.join(work, files[n]))
        if open(files[n], "rb").read() != open(os.path.join(work, files[n]), "rb").read():
            sys.exit("zpair: the copy differs")
        os.unlink(files[n])
        return value

    def run_zdown(one_k, n):
        value = call.transfer(f"D {files[n]}", "3", ["rz", "-b", "-y", "-q"])
        if open(files[n], "rb").read() != open(os.path.join(work, files[n]), "rb").read():
            sys.exit("zmodem download: the copy differs")
        os.unlink(files[n])
        return value

    def run_zup(one_k, n):
        up = f"Z{serial}.BIN"
        shutil.copy(os.path.join(work, files[n]), up)
        value = call.transfer(f"U {up}", "3", ["sz", "-b", "-q", up])
        stored = [os.path.join(d, f) for d in (os.path.join(hostdir, "UPLOAD"), os.path.join(hostdir, "FILES"))
                  for f in os.listdir(d) if f.upper() == up]
        if not stored or open(stored[0], "rb").read() != open(up, "rb").read():
            sys.exit(f"zmodem upload: {up} not stored whole")
        os.unlink(stored[0])
        os.unlink(up)
        return value

    def run_zbdown(one_k, n):
        value = zbare(["sz", "-b", "-q", os.path.join(work, files[n])], ["rz", "-b", "-y", "-q"], ".")
        if open(files[n], "rb").read() != open(os.path.join(work, files[n]), "rb").read():
            sys.exit("bare relay download: the copy differs")
        os.unlink(files[n])
        return value

    def run_zbup(one_k, n):
        into = os.path.join(work, "bare")
        os.makedirs(into, exist_ok=True)
        value = zbare(["rz", "-b", "-y", "-q"], ["sz", "-b", "-q", os.path.join(work, files[n])], into)
        if open(os.path.join(into, files[n]), "rb").read() != open(os.path.join(work, files[n]), "rb").read():
            sys.exit("bare relay upload: the copy differs")
        os.unlink(os.path.join(into, files[n]))
        return value

    call = Call(port) if any(c in cases for c in ("down", "up", "zdown", "zup")) else None
    # one_k -> [(rate MB/s, sender, receiver CPU ms/MiB)], three runs a round.
    # Now and then the scheduler puts both ends on one CPU, where a block
    # costs a third: the median run is the floor.
    floor_runs = {}
    for round_no in range(repeat):
        if "pair" in cases and os.access(block_floor, os.X_OK):
            for one_k in blocks:
                for _ in range(3):
                    got = subprocess.run([block_floor, "1029" if one_k else "133", str(sizes[-1])],
                                         capture_output=True, text=True).stdout.split()
                    if len(got) >= 7:
                        floor_runs.setdefault(one_k, []).append((float(got[0]), float(got[3]), float(got[6])))
        for kind, run in (("pair", lambda k, n: run_pair(k, n, "rx" if telnet else None)),
                          ("pairup", lambda k, n: run_pair(k, n, "sx")),
                          ("down", run_down), ("up", run_up),
                          ("zpair", run_zpair), ("zdown", run_zdown), ("zup", run_zup),
                          ("zbdown", run_zbdown), ("zbup", run_zbup)):
            if kind not in (cases + ["pairup"] if telnet and "pair" in cases else cases):
                continue
            # ZModem has one block size of its own: one run per file size.
            for one_k in ([True] if kind in zmodem else blocks):
                for n in sizes_of(kind):
                    serial += 1
                    try:
                        before = machine_ticks()
                        value = run(one_k, n)
                        after = machine_ticks()
                        all_ticks = after[1] - before[1]
                        keep((kind, one_k, n), value, round_no, (after[0] - before[0]) / all_ticks if all_ticks else 0)
                    except SystemExit as e:
                        # One case that fails (a file not stored whole) is
                        # reported; the other cases still run.
                        failures[(kind, one_k, n)] = str(e)
                        print(f"  {kind} {'1K' if one_k else '128'} {n} MiB failed: {e}", file=sys.stderr)
    if call is not None:
        call.to_menu()
        call.sock.close()

    labels = {"pair": "lrzsz sx -> relay rx -c" if telnet else "lrzsz sx -> rx -c (socat)",
              "pairup": "lrzsz relay sx -> rx -c",
              "down": "host -> relay rx -c" if telnet else "host -> rx -c",
              "up": "relay sx -> host" if telnet else "sx -> host",
              "zpair": "ZModem sz -> rz (socat)", "zdown": "ZModem relay, host sz -> rz",
              "zup": "ZModem relay, sz -> host rz",
              "zbdown": "ZModem bare pty relay, sz -> rz", "zbup": "ZModem bare pty relay, rz <- sz"}
    def block(one_k):
        return "1K" if one_k else "128 CRC"

    def label_of(kind, one_k):
        return labels[kind] if kind in zmodem else labels[kind] + ", " + block(one_k)

    def marginal(kind, one_k, round_no=None):
        """From the fastest runs, or from the runs of one round."""
        sz = sizes_of(kind)
        if len(sz) < 2:
            return None
        if round_no is None:
            times = [results[(kind, one_k, n)][0] if (kind, one_k, n) in results else None for n in sz[:2]]
        else:
            times = [by_round.get((kind, one_k, n), {}).get(round_no) for n in sz[:2]]
        if None in times:
            return None
        a, b = times
        return (sz[1] - sz[0]) * MiB / (b - a) / 1e6 if b > a else None

    def round_ratios(kind, one_k):
        """The host's marginal rate over the pair's of the same round: a
        round's runs are minutes apart, the fastest of each case may not be."""
        out = []
        for r in range(repeat):
            m, pm = marginal(kind, one_k, r), marginal(peer_of(kind), one_k, r)
            if m and pm:
                out.append(m / pm)
        return sorted(out)

    print(f"XModem and ZModem over loopback TCP, the host's line {'telnet' if telnet else 'raw'}, MB = 10^6 bytes; "
          f"fastest of {repeat}; CPU of the largest run")
    head = f"{'case':<36}{'size':>7}{'seconds':>9}{'MB/s':>8}{'marginal':>10}  {'CPU ms/MiB':<28}{'ratio to pair':<24}"
    print(head)
    print("-" * len(head))
    for kind in ("pair", "pairup", "down", "up", "zpair", "zdown", "zup", "zbdown", "zbup"):
        if kind not in (cases + ["pairup"] if telnet and "pair" in cases else cases):
            continue
        zkind = kind in zmodem
        for one_k in ([True] if zkind else blocks):
            m = marginal(kind, one_k)
            peer_kind = peer_of(kind)
            pm = marginal(peer_kind, one_k)
            for i, n in enumerate(sizes_of(kind)):
                if (kind, one_k, n) not in results:
                    print(f"{label_of(kind, one_k):<36}{str(n) + ' MiB':>7}  failed: {failures.get((kind, one_k, n), '?')}")
                    continue
                secs, c1, c2 = results[(kind, one_k, n)]
                rate = n * MiB / secs / 1e6
                label = label_of(kind, one_k)
                row = f"{label:<36}{str(n) + ' MiB':>7}{secs:9.2f}{rate:8.2f}"
                last = i == len(sizes_of(kind)) - 1
                row += f"{m:10.2f}" if last and m else f"{'':>10}"
                cpu = ratio = ""
                if last:
                    per = lambda c: 1000 * c / n
                    if kind in pairs:
                        cpu = f"sx {per(c1):.1f}, rx {per(c2):.1f}"
                    elif kind == "zpair":
                        cpu = f"sz {per(c1):.1f}, rz {per(c2):.1f}"
                    elif kind in ("zbdown", "zbup"):
                        cpu = f"{'sz' if kind == 'zbdown' else 'rz'} on its pty {per(c1):.1f}"
                        ratio = f"rate {m / pm:.2f}x" if m and pm else ""
                    elif zkind:
                        # The host's own CPU: the relay, not sz or rz, which run as its children.
                        cpu = f"host relay {per(c1):.1f}"
                        ratio = f"rate {m / pm:.2f}x" if m and pm else ""
                    else:
                        peer = "rx" if kind == "down" else "sx"
                        cpu = f"host {per(c1):.1f} ({peer} {per(c2):.1f})"
                        _, psx, prx = results.get((peer_kind, one_k, n), (0, 0, 0))
                        same_role = psx if kind == "down" else prx
                        rate_ratio = f"rate {m / pm:.2f}x" if m and pm else ""
                        ratio = f"{rate_ratio}, CPU {c1 / same_role:.2f}x" if same_role > 0 else rate_ratio
                print(f"{row}  {cpu:<28}{ratio}")
    # One line a case for bench/run-all's table: the marginal rates side by side.
    line_kind = "telnet" if telnet else "raw"
    names = {"down": "XModem download", "up": "XModem upload", "zdown": "ZModem download, relay",
             "zup": "ZModem upload, relay"}
    for kind in ("down", "up", "zdown", "zup"):
        if kind not in cases:
            continue
        zkind = kind in zmodem
        peer_kind = peer_of(kind)
        for one_k in ([True] if zkind else blocks):
            m, pm = marginal(kind, one_k), marginal(peer_kind, one_k)
            failed = [f"{n} MiB" for n in sizes_of(kind) if (kind, one_k, n) in failures]
            if failed:
                label = names[kind] if zkind else f"{names[kind]}, {block(one_k)}"
                print(f"summary: {label + ', ' + line_kind:<38}failed ({', '.join(failed)}): "
                      f"{failures[(kind, one_k, sizes_of(kind)[-1])] if (kind, one_k, sizes_of(kind)[-1]) in failures else ''}")
                continue
            if not m or not pm:
                continue
            label = names[kind] if zkind else f"{names[kind]}, {block(one_k)}"
            text = f"summary: {label + ', ' + line_kind:<38}{m:8.2f} / {pm:8.2f} MB/s = {m / pm:.2f}x"
            per_round = round_ratios(kind, one_k)
            if len(per_round) > 1:
                text += (f" (rounds: median {statistics.median(per_round):.2f}x,"
                         f" {per_round[0]:.2f}-{per_round[-1]:.2f})")
            if not zkind:
                n = sizes_of(kind)[-1]
                c1 = results[(kind, one_k, n)][1]  # present: no size of it failed
                _, psx, prx = results.get((peer_kind, one_k, n), (0, 0, 0))
                same_role = psx if kind == "down" else prx
                if same_role > 0:
                    text += f", CPU/MiB {1000 * c1 / n:.1f} / {1000 * same_role / n:.1f} ms = {c1 / same_role:.2f}x"
            print(text)
    # The floor: a block and its one-byte answer over loopback TCP with plain
    # blocking calls and nothing else, against the host in either role.
    floors = {k: sorted(v)[len(v) // 2] for k, v in floor_runs.items()}
    for kind in ("down", "up"):
        for one_k in (blocks if kind in cases else []):
            n = sizes[-1]
            if one_k not in floors or (kind, one_k, n) not in results:
                continue
            rate, sender, receiver = floors[one_k]
            m = marginal(kind, one_k)
            floor_cpu = sender if kind == "down" else receiver
            host_cpu_mib = 1000 * results[(kind, one_k, n)][1] / n
            text = f"summary: {names[kind] + ', ' + block(one_k) + ', ' + line_kind + ', floor':<38}"
            if m:
                text += f"{m:8.2f} / {rate:8.2f} MB/s = {m / rate:.2f}x, "
            print(text + f"CPU/MiB {host_cpu_mib:.1f} / {floor_cpu:.1f} ms = {host_cpu_mib / floor_cpu:.2f}x")
    # The host's relay against the bare one: what the host costs beyond the
    # ptys, which bound both.
    for kind, bare, name in (("zdown", "zbdown", "ZModem download"), ("zup", "zbup", "ZModem upload")):
        if kind not in cases or bare not in cases:
            continue
        m, bm, pm = marginal(kind, True), marginal(bare, True), marginal("zpair", True)
        if not m or not bm:
            continue
        text = f"summary: {name + ', bare pty relay, ' + line_kind:<38}{bm:8.2f} / {pm or 0:8.2f} MB/s"
        if pm:
            text += f" = {bm / pm:.2f}x"
        text += f"; host's relay / bare = {m / bm:.2f}x"
        # What the ptys cost the program itself, which bounds both relays:
        # its CPU per MiB over the difference of the two sizes, on its pty
        # and on the pair's socket, and the rate that CPU alone allows.
        program = "sz" if kind == "zdown" else "rz"
        which = 1 if kind == "zdown" else 2

        def marginal_cpu(case):
            got = [results.get((case, True, n)) for n in zsizes[:2]]
            if len(zsizes) < 2 or None in got:
                return None
            return (got[1][which if case == "zpair" else 1] - got[0][which if case == "zpair" else 1]) / (
                zsizes[1] - zsizes[0])

        on_pty, on_socket = marginal_cpu(bare), marginal_cpu("zpair")
        if on_pty and on_socket:
            bound = MiB / on_pty / 1e6
            text += (f"; {program}'s CPU/MiB on its pty {1000 * on_pty:.1f} / on a socket {1000 * on_socket:.1f} ms,"
                     f" which alone allows {bound:.0f} MB/s" + (f" = {bound / pm:.2f}x" if pm else ""))
        per_round = sorted(a / b for a, b in ((marginal(kind, True, r), marginal(bare, True, r)) for r in range(repeat))
                           if a and b)
        if len(per_round) > 1:
            text += f" (rounds: median {statistics.median(per_round):.2f}x, {per_round[0]:.2f}-{per_round[-1]:.2f})"
        print(text)
    try:
        with open(f"/proc/{host_pid}/status") as f:
            peak = next(l.split()[1] for l in f if l.startswith("VmHWM:"))
        print(f"summary: host's peak memory over all the transfers, {line_kind} line: {int(peak) / 1024:.1f} MiB")
    except (OSError, StopIteration):
        pass
    print("ratio: marginal rate over the pair's; CPU over the pair's "
          "program in the same role (sx for downloads, rx for uploads); "
          "ZModem rows against sz -> rz over socat; floor rows against "
          "bench/tools/block_floor (blocking send and receive of the bare blocks, "
          "its sender for downloads, its receiver for uploads)")
    if telnet:
        print("telnet: the caller's lrzsz runs under bench/tools/telnet_pipe, "
              + ("pinned with it to one CPU" if "--spread" not in relay else "not pinned (XBENCH_RELAY=spread)")
              + "; the XModem pair's caller end (rx against downloads, sx against uploads) "
              "under the same relay passing bytes unchanged; only the host's end does telnet work")


try:
    main()
finally:
    if host is not None and host.poll() is None:
        # Under a wrapper the host itself is ended; the wrapper then writes its data.
        os.kill(host_pid, signal.SIGTERM)
        try:
            host.wait(60 if wrap else 5)
        except subprocess.TimeoutExpired:
            host.kill()
    os.chdir("/")
    shutil.rmtree(work, ignore_errors=True)
EOF
