#!/usr/bin/env bash
# The SSH door against OpenSSH's own server in the same run. A private sshd
# (started here as the current user, its own configuration, host key and
# client key, on a loopback port) is the peer; the client on both sides is
# OpenSSH's ssh with the same options (-e none -tt, no configuration file).
#   ZModem download: the real host (the demo, --ssh on loopback), one
#     caller logged on over SSH; D and choice 3 (the demo's ZMSEND.BAT runs
#     sz on the line), the caller's rz -b -y on ssh's standard input and
#     output. Against rz on an ssh to the sshd that runs sz -b there. A
#     16 MiB and a 128 MiB file; the rate is marginal (128 minus 16 MiB over
#     the time difference), which leaves out the fixed costs (the ssh
#     connection, the batch file's start, the host's quiet second).
#   Keystroke echo: one byte to ssh and back, the next once it came: at the
#     host's menu prompt (the host echoes it; a backspace, echoed as BS
#     blank BS, takes it back), against the sshd running cat on a raw pty.
#     The median of each round's round trips.
#   Peak memory: the host's VmHWM at the end, its SSH caller still on.
# The cipher and MAC each side agreed with the client are printed (a client
# at the busy host's door, and one at the sshd, logging its negotiation).
# Rounds alternate the host and the sshd; each figure gives the median over
# the rounds and their range, and each ratio the median and range of the
# rounds' own ratios (the machine is shared and drifts). Figures, not pass
# or fail.
#
# Usage: bench/ssh_bench.sh [CORVALEN_BINARY]
#   SSHBENCH_REPEAT=N   rounds (default 5)
#   SSHBENCH_ZSIZES=16,128  the two ZModem file sizes in MiB
#   SSHBENCH_ECHOES=N   keystrokes a round (default 400)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
bin=${1:-$src/build/bench/corvalen}
[ -x "$bin" ] || { echo "no host binary at $bin (build the bench preset first)" >&2; exit 2; }
for prog in ssh ssh-keygen rz sz /usr/sbin/sshd; do
  command -v "$prog" >/dev/null || { echo "$prog is missing (scripts/install-deps bench)" >&2; exit 2; }
done
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")
exec python3 - "$bin" "$src" <<'PY'
import getpass, os, random, select, shutil, signal, statistics, subprocess, sys, tempfile, time

bin_path, src = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(src, "bench", "tools"))
from benchlib import free_port, listening  # noqa: E402

repeat = max(1, int(os.environ.get("SSHBENCH_REPEAT", "5")))
zsizes = [int(s) for s in os.environ.get("SSHBENCH_ZSIZES", "16,128").split(",")][:2]
echoes = int(os.environ.get("SSHBENCH_ECHOES", "400"))
MiB = 1024 * 1024
work = tempfile.mkdtemp(prefix="sshbench.")
procs = []  # what was started, ended at the finish


def client_argv(port, *extra):
    return ["ssh", "-e", "none", "-tt", "-F", "/dev/null", "-p", str(port),
            "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
            "-o", "IdentityAgent=none", "-o", "LogLevel=ERROR", "-o", "BatchMode=yes", *extra]


class Line:
    """OpenSSH's client as the caller's line: its standard input and output are pipes of ours."""

    def __init__(self, argv):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=open(os.path.join(work, "ssh.err"), "ab"), bufsize=0)
        procs.append(self.proc)
        self.to, self.fro = self.proc.stdin.fileno(), self.proc.stdout.fileno()
        self.text = b""

    def send(self, data):
        os.write(self.to, data)

    def expect(self, what, timeout=60):
        end = time.time() + timeout
        while what not in self.text:
            left = end - time.time()
            if left <= 0 or not select.select([self.fro], [], [], left)[0]:
                sys.exit(f"never saw {what!r}; last: {self.text[-300:]!r}")
            data = os.read(self.fro, 65536)
            if not data:
                sys.exit(f"the line dropped waiting for {what!r}; last: {self.text[-300:]!r}")
            self.text += data
        self.text = self.text[self.text.index(what) + len(what):]

    def run(self, argv):
        """argv on the line (reading what ssh gives, writing to ssh); its seconds."""
        t0 = time.perf_counter()
        p = subprocess.Popen(argv, stdin=self.fro, stdout=self.to, stderr=open(os.path.join(work, "lrzsz.err"), "ab"))
        if p.wait() != 0:
            sys.exit(f"{argv[0]} ended with {p.returncode}: {open(os.path.join(work, 'lrzsz.err')).read()[-300:]}")
        return time.perf_counter() - t0

    def echo_round_trips(self, n, key, back):
        """n keystrokes: key, then its echo; back, then its echo. Seconds of each."""
        out = []
        for i in range(n):
            send, want = (key, key) if i % 2 == 0 else (back, self.back_echo)
            got = b""
            t0 = time.perf_counter()
            os.write(self.to, send)
            while len(got) < len(want):
                got += os.read(self.fro, 64)
            out.append(time.perf_counter() - t0)
            if got != want:
                sys.exit(f"echo {got!r}, not {want!r}")
        return out

    def close(self):
        self.proc.kill()
        self.proc.wait()


def wait_listening(port, proc, what):
    for _ in range(400):
        if listening(port):
            return
        if proc.poll() is not None:
            sys.exit(f"{what} ended during start-up")
        time.sleep(0.05)
    sys.exit(f"{what} never listened")


def start_sshd():
    d = os.path.join(work, "sshd")
    os.mkdir(d)
    for name in ("host_key", "client_key"):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(d, name)], check=True)
    shutil.copy(os.path.join(d, "client_key.pub"), os.path.join(d, "authorized_keys"))
    port = free_port()
    with open(os.path.join(d, "sshd_config"), "w") as f:
        f.write(f"ListenAddress 127.0.0.1:{port}\nHostKey {d}/host_key\nPidFile {d}/sshd.pid\n"
                f"AuthorizedKeysFile {d}/authorized_keys\nStrictModes no\nUsePAM no\n"
                "PasswordAuthentication no\nKbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
                "PermitRootLogin prohibit-password\nPrintMotd no\nPrintLastLog no\nBanner none\n")
    # Run as root, sshd wants its privilege separation directory.
    if os.geteuid() == 0:
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
    p = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", os.path.join(d, "sshd_config")],
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=open(os.path.join(d, "sshd.err"), "wb"))
    procs.append(p)
    wait_listening(port, p, "sshd")
    user = getpass.getuser()
    return lambda *command: client_argv(port, "-i", os.path.join(d, "client_key"), "-o", "IdentitiesOnly=yes",
                                        f"{user}@127.0.0.1", *command)


def start_host(files):
    hostdir = os.path.join(work, "host")
    shutil.copytree(os.path.join(src, "examples/demo"), hostdir)
    for name, path in files.items():
        shutil.copy(path, os.path.join(hostdir, "FILES", name))
    ssh_port = free_port()
    p = subprocess.Popen([bin_path, "--headless", "--line", f"COM1=tcp:127.0.0.1:{free_port()}",
                          "--ssh", f"127.0.0.1:{ssh_port}", "--call-log", os.path.join(hostdir, "calls.txt")],
                         cwd=hostdir, stdin=subprocess.DEVNULL,
                         stdout=open(os.path.join(hostdir, "console.txt"), "wb"), stderr=subprocess.STDOUT)
    procs.append(p)
    wait_listening(ssh_port, p, "the host")
    line = Line(client_argv(ssh_port, "-o", "IdentityFile=none", "guest@127.0.0.1"))
    line.expect(b"Enter First Name")
    line.send(b"guest caller guest\r")
    to_menu(line)
    return p, line, ssh_port


def to_menu(line):
    while True:
        end = time.time() + 60
        while b"Select : " not in line.text and b"Press <ENTER> to Continue..." not in line.text:
            if time.time() > end or not select.select([line.fro], [], [], 60)[0]:
                sys.exit(f"no menu; last: {line.text[-300:]!r}")
            line.text += os.read(line.fro, 65536)
        if b"Select : " in line.text:
            line.expect(b"Select : ")
            return
        line.expect(b"Press <ENTER> to Continue...")
        time.sleep(1.2)  # the pause drains the line for a second first
        line.send(b"\r")


def agreed_cipher(argv):
    """The cipher and MAC the client agreed on, server to client, from its log."""
    log = os.path.join(work, "probe.log")
    subprocess.run(argv[:1] + ["-v", "-E", log] + argv[1:], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    with open(log) as f:
        found = [l.split("cipher:", 1)[1].strip() for l in f if "kex: server->client cipher:" in l]
    os.unlink(log)
    return found[0] if found else "?"


def same(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def main():
    files = {}
    for n in zsizes:
        name = f"S{n}M.BIN"
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(random.Random(n).randbytes(n * MiB))
        files[name] = path
    recv = os.path.join(work, "recv")
    os.mkdir(recv)
    os.chdir(recv)
    sshd = start_sshd()
    host, call, host_ssh_port = start_host(files)
    rz = ["rz", "-b", "-y", "-q"]
    # The host's line is held: this caller hears the busy text after the key exchange.
    ciphers = (agreed_cipher(client_argv(host_ssh_port, "-o", "IdentityFile=none", "probe@127.0.0.1")),
               agreed_cipher(sshd("true")))

    def host_zmodem(name):
        call.send(f"D {name}\r".encode())
        call.expect(b"Enter a number : ")
        call.send(b"3\r")
        call.expect(b"Start your Download\r\n")
        call.text = b""
        secs = call.run(rz)
        to_menu(call)
        return secs

    def sshd_zmodem(name):
        line = Line(sshd("sz", "-b", "-q", files[name]))
        secs = line.run(rz)
        line.close()
        return secs

    def check(name, who):
        if not same(name, files[name]):
            sys.exit(f"{who}: {name} differs")
        os.unlink(name)

    # Echo at the host's menu prompt: a key and a backspace.
    call.back_echo = b"\b \b"
    cat = Line(sshd("stty raw -echo; exec cat"))
    cat.back_echo = b"\b"
    time.sleep(0.5)  # the remote stty is in place

    rates = {"host": [], "sshd": []}
    rtts = {"host": [], "sshd": []}
    for r in range(repeat):
        order = (("host", host_zmodem), ("sshd", sshd_zmodem)) if r % 2 == 0 else (("sshd", sshd_zmodem), ("host", host_zmodem))
        for who, run in order:
            times = []
            for n in zsizes:
                name = f"S{n}M.BIN"
                times.append(run(name))
                check(name, who)
            rate = (zsizes[1] - zsizes[0]) * MiB / (times[1] - times[0]) / 1e6 if times[1] > times[0] else float("nan")
            rates[who].append(rate)
            print(f"  round {r + 1} ZModem {who}: {zsizes[0]} MiB {times[0]:.2f} s, {zsizes[1]} MiB {times[1]:.2f} s, "
                  f"marginal {rate:.1f} MB/s", file=sys.stderr)
        for who, line in ((("host", call), ("sshd", cat)) if r % 2 == 0 else (("sshd", cat), ("host", call))):
            rtt = statistics.median(line.echo_round_trips(echoes, b"x", b"\b"))
            rtts[who].append(rtt)
            print(f"  round {r + 1} echo {who}: median {rtt * 1e6:.0f} us", file=sys.stderr)
    with open(f"/proc/{host.pid}/status") as f:
        peak = next(int(l.split()[1]) for l in f if l.startswith("VmHWM:"))

    def spread(values, fmt):
        s = sorted(values)
        return f"median {fmt(statistics.median(s))}, {fmt(s[0])}-{fmt(s[-1])}"

    def ratios(a, b):
        return sorted(x / y for x, y in zip(a, b))

    mb = lambda v: f"{v:.1f}"
    us = lambda v: f"{v * 1e6:.0f}"
    x = lambda v: f"{v:.2f}x"
    print(f"SSH on loopback, the host's door against OpenSSH's sshd; {repeat} rounds, alternating")
    print(f"agreed server to client: host {ciphers[0]}; sshd {ciphers[1]}")
    print(f"ZModem download, marginal rate ({zsizes[0]} and {zsizes[1]} MiB), MB = 10^6 bytes:")
    print(f"  host sz -> ssh -> rz     {spread(rates['host'], mb)} MB/s")
    print(f"  sshd sz -> ssh -> rz     {spread(rates['sshd'], mb)} MB/s")
    print(f"  ratio host / sshd        {spread(ratios(rates['host'], rates['sshd']), x)} (goal at least 0.80x)")
    print(f"keystroke echo round trip, median of {echoes} a round, microseconds:")
    print(f"  host's menu prompt       {spread(rtts['host'], us)} us")
    print(f"  sshd running cat         {spread(rtts['sshd'], us)} us")
    print(f"  ratio host / sshd        {spread(ratios(rtts['host'], rtts['sshd']), x)} (goal at most 1.20x)")
    print(f"the host's peak memory (VmHWM), its SSH caller on: {peak / 1024:.1f} MiB (goal under 16 MiB)")
    q = ratios(rates["host"], rates["sshd"])
    print(f"summary: ZModem download over SSH, host / sshd  {statistics.median(rates['host']):8.1f} / "
          f"{statistics.median(rates['sshd']):8.1f} MB/s = {statistics.median(q):.2f}x (rounds {q[0]:.2f}-{q[-1]:.2f})")
    e = ratios(rtts["host"], rtts["sshd"])
    print(f"summary: keystroke echo over SSH, host / sshd   {statistics.median(rtts['host']) * 1e6:8.0f} / "
          f"{statistics.median(rtts['sshd']) * 1e6:8.0f} us   = {statistics.median(e):.2f}x (rounds {e[0]:.2f}-{e[-1]:.2f})")
    print(f"summary: host's peak memory, an SSH caller on   {peak / 1024:8.1f} MiB")
    call.close()
    cat.close()


try:
    main()
finally:
    for p in reversed(procs):
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
    os.chdir("/")
    shutil.rmtree(work, ignore_errors=True)
PY
