// The virtual modem's figures: bytes per second from the host through the
// modem to a TCP peer that echoes them and back, against socat relaying the
// same bytes to the same echo peer; and the modem's CPU while it waits for
// calls. Figures, not pass or fail.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "answer_call.h"
#include "loopback_client.h"
#include "machine/clock.h"
#include "machine/pump.h"
#include "real/system_clock.h"
#include "real/vmodem/byte_queue.h"
#include "real/vmodem/tcp_socket.h"
#include "real/vmodem/virtual_modem.h"

namespace {

// Each throughput benchmark pushes kBytes through a relay and times until the same number of bytes
// has come back. Modem, echoing caller and client all run in one thread: each is added to a Pump,
// and nothing moves between them except during pump.idle(), so every transfer loop must keep
// calling it. Only socat is a process of its own. The rates reach main through the three globals,
// which RatioReporter fills while the benchmarks run and main divides afterwards.
constexpr std::size_t kBytes = 4 * 1024 * 1024;
double g_modem_raw = 0, g_modem_telnet = 0, g_socat = 0;

// One TCP socket that sends back all it reads (the far end of a call), or
// that sends what it is given and keeps what comes back (the bench's client).
struct Peer : PumpSource {
  int fd = -1;
  bool echo = false;
  ByteQueue out;
  std::size_t received = 0;
  std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(65536);

  void add_poll_fds(std::vector<pollfd>* fds) override {
    // POLLOUT is asked for only while bytes are queued: a connected socket is nearly always
    // writable, so asking all the time would make poll return at once and the pump spin.
    if (fd >= 0) fds->push_back(pollfd{fd, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0});
  }
  // The poll results are not consulted; MSG_DONTWAIT makes a call with nothing to do return -1,
  // which the n > 0 and w > 0 tests pass over. Reading comes before sending, so an echoing peer
  // can return bytes in the same turn. A partial send consumes only what the kernel took, and the
  // rest waits for a later turn.
  void service(const std::vector<pollfd>&, std::int64_t) override {
    if (fd < 0) return;
    ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n > 0) {
      received += static_cast<std::size_t>(n);
      if (echo) out.append(buf.data(), static_cast<std::size_t>(n));
    }
    if (!out.empty()) {
      ssize_t w = send(fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (w > 0) out.consume(static_cast<std::size_t>(w));
    }
  }
};

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  // 7 is odd, so any 256 bytes in a row hold every byte value once. 0xFF is among them (i = 73
  // gives 511, cut to 255), which makes the telnet run pay for its escaping.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7);
  return s;
}

// Host -> modem -> echoing caller -> modem -> host, in ring-sized steps (the
// host's rings hold 1023 bytes).
void BM_VirtualModemRoundTrip(benchmark::State& state) {
  bool telnet = state.range(0) == 1;
  SystemClock clock;
  Pump pump(clock, 10);
  VirtualModemOptions o;
  o.telnet = telnet;
  o.listen_port = 0;
  o.call_record_path = "/dev/null";
  std::string err;
  auto modem = VirtualModem::open(o, clock, &err);
  if (!modem) {
    state.SkipWithError(err.c_str());
    return;
  }
  pump.add(modem.get());
  modem->set_modem_control(true, true);
  Peer caller;
  caller.echo = true;
  caller.fd = connect_to(modem->listen_port());
  pump.add(&caller);
  answer_call(*modem, pump, 50);  // the telnet options settle

  std::uint8_t buf[1023];
  std::string data = pattern(kBytes);
  for (auto _ : state) {
    std::size_t sent = 0, got = 0;
    while (got < kBytes) {
      std::size_t n = std::min<std::size_t>(1023, kBytes - sent);
      if (n) sent += modem->write(reinterpret_cast<const std::uint8_t*>(data.data()) + sent, n);
      pump.idle();
      got += modem->read(buf, sizeof buf);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  pump.remove(&caller);
  close(caller.fd);
  pump.remove(modem.get());
}

// The same bytes through socat to the same kind of echo peer.
void BM_SocatRoundTrip(benchmark::State& state) {
  SystemClock clock;
  Pump pump(clock, 10);
  std::string err;
  int listen_fd = tcp_listen("127.0.0.1", 0, &err);
  std::uint16_t echo_port = tcp_local_port(listen_fd);
  // socat needs a port number on its command line, so the kernel picks a free one for this probe,
  // which is closed again for socat to bind.
  int probe = tcp_listen("127.0.0.1", 0, &err);
  std::uint16_t relay_port = tcp_local_port(probe);
  close(probe);
  pid_t pid = fork();
  if (pid == 0) {
    std::string from = "TCP-LISTEN:" + std::to_string(relay_port) + ",bind=127.0.0.1,reuseaddr";
    std::string to = "TCP:127.0.0.1:" + std::to_string(echo_port) + ",nodelay";
    execlp("socat", "socat", "-b65536", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
    // Reached only if exec fails; _exit keeps the child from running the parent's exit handlers or
    // flushing its copied stdio buffers.
    _exit(127);
  }
  Peer client;
  client.fd = connect_to(relay_port);
  Peer echo;
  echo.echo = true;
  // The client has to connect first, since socat dials the echo port only after accepting a
  // caller. The wait is up to five seconds.
  for (int i = 0; i < 500 && echo.fd < 0; ++i) {
    std::string peer;
    echo.fd = tcp_accept(listen_fd, &peer);
    if (echo.fd < 0) usleep(10000);
  }
  if (echo.fd < 0) {
    state.SkipWithError("socat did not connect (is socat installed?)");
  } else {
    pump.add(&client);
    pump.add(&echo);
    std::string data = pattern(kBytes);
    for (auto _ : state) {
      std::size_t sent = 0;
      client.received = 0;
      while (client.received < kBytes) {
        std::size_t n = std::min<std::size_t>(1023, kBytes - sent);
        // Here sent counts bytes queued, not bytes on the wire. The test holds the queue to at
        // most 1022 + 1023 = 2045 bytes, so the client feeds in small steps like the modem's host.
        if (n && client.out.size() < 1023) {
          client.out.append(reinterpret_cast<const std::uint8_t*>(data.data()) + sent, n);
          sent += n;
        }
        pump.idle();
      }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  }
  close(client.fd);
  if (echo.fd >= 0) close(echo.fd);
  close(listen_fd);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

constexpr int kWaitingReadMs = 1000;

// User plus system time of this process, all threads included but not child processes.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The modem waiting for calls, pumped as the host's waiting loop does: the
// production pump has no ceiling of its own, the loop's one-second reads
// give it its time.
void BM_IdleWaitingForCalls(benchmark::State& state) {
  const char* env = std::getenv("CORVALEN_IDLE_SECONDS");
  double seconds = env ? std::atof(env) : 5.0;
  SystemClock clock;
  Pump pump(clock, kWaitingReadMs);
  VirtualModemOptions o;
  o.listen_port = 0;
  std::string err;
  auto modem = VirtualModem::open(o, clock, &err);
  pump.add(modem.get());
  for (auto _ : state) {
    double cpu0 = cpu_seconds();
    std::int64_t t0 = clock.monotonic_ms(), end = t0 + static_cast<std::int64_t>(seconds * 1000);
    while (clock.monotonic_ms() < end) pump.idle();
    // Measured again instead of taken from seconds, as the last idle() can run past end. For
    // example, 0.01 s of CPU over 5 s of wall time gives 0.2 percent.
    double wall = static_cast<double>(clock.monotonic_ms() - t0) / 1000.0;
    state.counters["cpu_percent"] = 100.0 * (cpu_seconds() - cpu0) / wall;
  }
  pump.remove(modem.get());
}

}  // namespace

// Wall time is the fair measure, as CPU time would leave out waiting and socat's own process.
// ArgName puts "telnet:0" or "telnet:1" in the run's name, which RatioReporter searches for.
BENCHMARK(BM_VirtualModemRoundTrip)->Arg(0)->Arg(1)->ArgName("telnet")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SocatRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleWaitingForCalls)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Prints the modem's throughput as a share of socat's after the tables.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      // Runs that set no byte count, such as the idle one, have no such counter.
      if (it == r.counters.end()) continue;
      std::string name = r.benchmark_name();
      if (name.find("VirtualModemRoundTrip/telnet:0") != std::string::npos) g_modem_raw = it->second;
      if (name.find("VirtualModemRoundTrip/telnet:1") != std::string::npos) g_modem_telnet = it->second;
      if (name.find("SocatRoundTrip") != std::string::npos) g_socat = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Without a socat rate there is nothing to divide by, so no ratios are printed. A modem run that
  // was filtered out shows as 0.00.
  if (g_socat > 0) {
    std::printf("virtual modem (raw) / socat relay:    %.2f\n", g_modem_raw / g_socat);
    std::printf("virtual modem (telnet) / socat relay: %.2f\n", g_modem_telnet / g_socat);
  }
  benchmark::Shutdown();
  return 0;
}
