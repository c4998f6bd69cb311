// Bytes per second through the whole production line: the host puts runs of
// bytes into its transmit ring with port_put_bytes and takes them from its
// receive ring with port_take_ready (as a transfer moves a block), the production pump (HostMachine) moves them
// through the virtual modem to a TCP caller that echoes all it gets, and
// back. The baseline is socat relaying the same bytes between a client and
// the same echo peer on the same machine. Two workloads: a stream (as much
// in flight as the rings allow) and 133-byte blocks, each waited for before
// the next goes (an XModem transfer's rhythm). What comes back is checked
// against what went; the figures are printed with the host's share of
// socat's rate. Figures, not pass or fail.

#include <arpa/inet.h>
#include <fcntl.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/modem.h"
#include "comm/serial_port.h"
#include "comm/timers.h"
#include "dos/dosfs.h"
#include "machine/console.h"
#include "machine/keyboard.h"
#include "pc/text_console.h"
#include "pc/video_memory.h"
#include "real/vmodem/tcp_socket.h"
#include "real/vmodem/virtual_modem.h"
#include "sim/recording_console.h"
#include "state/host_state.h"
#include "wiring/host_machine.h"

namespace {

constexpr std::size_t kStreamBytes = 4 * 1024 * 1024;
constexpr std::size_t kBlockBytes = 512 * 1024;
constexpr std::size_t kBlock = 133;  // an XModem block
constexpr auto kGiveUp = std::chrono::seconds(60);

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> p(n);
  // Every byte value, CR LF and IAC IAC included.
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return p;
}

const std::vector<std::uint8_t>& stream_data() {
  static const std::vector<std::uint8_t> data = pattern(kStreamBytes);
  return data;
}

void no_delay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int connect_loopback(std::uint16_t port) {
  for (int i = 0; i < 200; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      no_delay(fd);
      return fd;
    }
    close(fd);
    usleep(10000);
  }
  return -1;
}

bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// The far end: a thread of its own, with blocking reads, that sends back all
// it reads, as soon as it reads it, in one write. With telnet it is a telnet client that
// agrees to BINARY both ways (so every byte passes as sent) and SGA.
class EchoPeer {
 public:
  EchoPeer(int fd, bool telnet) : fd_(fd), telnet_(telnet) {
    thread_ = std::thread([this] { run(); });
  }
  ~EchoPeer() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  // BINARY agreed both ways.
  bool binary() const { return binary_in_ && binary_out_; }

 private:
  static void on_event(telnet_t*, telnet_event_t* ev, void* self) {
    auto* p = static_cast<EchoPeer*>(self);
    switch (ev->type) {
      case TELNET_EV_DATA:
        telnet_send(p->t_, ev->data.buffer, ev->data.size);
        break;
      case TELNET_EV_SEND:
        // Gathered: what one read brings back leaves in one write, as the
        // raw peer's does (libtelnet hands it over a piece per IAC).
        p->out_.insert(p->out_.end(), ev->data.buffer, ev->data.buffer + ev->data.size);
        break;
      case TELNET_EV_WILL:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) p->binary_in_ = true;
        break;
      case TELNET_EV_DO:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) p->binary_out_ = true;
        break;
      default:
        break;
    }
  }

  void run() {
    static const telnet_telopt_t kOptions[] = {{TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                               {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                               {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
                                               {-1, 0, 0}};
    if (telnet_) t_ = telnet_init(kOptions, &EchoPeer::on_event, 0, this);
    std::vector<std::uint8_t> buf(65536);
    while (ok_) {
      ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      if (t_ != nullptr) {
        telnet_recv(t_, reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
        ok_ = write_all(fd_, out_.data(), out_.size());
        out_.clear();
      } else {
        ok_ = write_all(fd_, buf.data(), static_cast<std::size_t>(n));
      }
    }
    if (t_ != nullptr) telnet_free(t_);
  }

  int fd_;
  bool telnet_;
  telnet_t* t_ = nullptr;
  std::vector<std::uint8_t> out_;
  bool ok_ = true;
  std::atomic<bool> binary_in_{false}, binary_out_{false};
  std::thread thread_;
};

struct Scratch {
  Scratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvalen-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  std::string dir;
};

// The host with its production machine, its port open on the virtual modem
// and a call from an echoing peer answered.
struct HostOnLine {
  Scratch scratch;
  dos::Fs fs{scratch.dir};
  RecordingConsole console;
  VideoMemory video;
  TextConsole screen{video, &console};
  NullKeyboard keys;
  std::unique_ptr<HostState> hs = std::make_unique<HostState>();
  HostMachine machine{*hs, fs, screen, keys};
  std::unique_ptr<VirtualModem> modem;
  std::unique_ptr<EchoPeer> peer;
  std::string error;

  explicit HostOnLine(bool telnet) {
    hs->machine = &machine.machine();
    hs->settings.baud_rate = 38400;
    VirtualModemOptions o;
    o.telnet = telnet;
    o.listen_port = 0;
    o.call_record_path = "/dev/null";
    modem = VirtualModem::open(o, machine.clock(), &error);
    if (!modem) return;
    machine.set_line(modem.get());
    hs->port = port_open(*hs, port_base_of(1), port_default_vector(1));
    port_configure(*hs, *hs->port, hs->settings.baud_rate, 'N', 8, 1);
    modem_send(*hs, "ATE0\r", 1000);
    modem_read_response(*hs, 2000);
    int fd = connect_loopback(modem->listen_port());
    if (fd < 0) {
      error = "cannot call the modem";
      return;
    }
    peer = std::make_unique<EchoPeer>(fd, telnet);
    if (!expect("RING") || (modem_send(*hs, "ATA\r", 1000), !expect("CONNECT"))) return;
    for (int i = 0; i < 500 && telnet && !peer->binary(); ++i) delay_ms(*hs, 10);
    if (telnet && !peer->binary()) error = "telnet BINARY not agreed";
    delay_ms(*hs, 100);  // the last answers of the negotiation arrive
    port_drain_input(*hs, *hs->port);
  }
  ~HostOnLine() {
    peer.reset();
    if (hs->port != nullptr) port_close(*hs);
    machine.set_line(nullptr);
  }

  bool expect(std::string_view what) {
    for (int i = 0; i < 20; ++i) {
      modem_read_response(*hs, 1000);
      if (hs->response.view().find(what) != std::string_view::npos) return true;
    }
    error = "no " + std::string(what) + " from the modem";
    return false;
  }

  // Moves n bytes out and back, `block` at a time: the next block goes once
  // the last has come back whole. False when what came back differs or
  // nothing comes back for a minute.
  bool round_trip(const std::uint8_t* data, std::size_t n, std::size_t block) {
    HostState& h = *hs;
    SerialPort& port = *h.port;
    std::size_t sent = 0, got = 0, until = 0;
    auto start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> buf(4096);
    for (;;) {
      for (std::size_t r; (r = port_take_ready(port, buf.data(), buf.size())) > 0; got += r) {
        if (got + r > sent || std::memcmp(buf.data(), data + got, r) != 0) {
          error = "the echo differs after byte " + std::to_string(got);
          return false;
        }
      }
      if (got == n) break;
      if (got == until) until = std::min(n, got + block);
      if (sent < until) sent += port_put_bytes(h, data + sent, until - sent, port);
      h.machine->idle();
      if (std::chrono::steady_clock::now() - start > kGiveUp) {
        error = "the echo stopped at byte " + std::to_string(got);
        return false;
      }
    }
    return true;
  }
};

// socat relaying between a client socket and the echo peer.
struct SocatRelay {
  pid_t pid = -1;
  int client = -1;
  std::unique_ptr<EchoPeer> peer;
  std::string error;

  SocatRelay() {
    int listen_fd = tcp_listen("127.0.0.1", 0, &error);
    if (listen_fd < 0) return;
    std::uint16_t echo_port = tcp_local_port(listen_fd);
    int probe = tcp_listen("127.0.0.1", 0, &error);
    std::uint16_t relay_port = tcp_local_port(probe);
    close(probe);
    pid = fork();
    if (pid == 0) {
      std::string from = "TCP-LISTEN:" + std::to_string(relay_port) + ",bind=127.0.0.1,reuseaddr,nodelay";
      std::string to = "TCP:127.0.0.1:" + std::to_string(echo_port) + ",nodelay";
      execlp("socat", "socat", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    client = connect_loopback(relay_port);
    pollfd p{listen_fd, POLLIN, 0};
    if (client < 0 || poll(&p, 1, 5000) != 1) {
      error = "socat did not relay (is socat installed?)";
      close(listen_fd);
      return;
    }
    std::string peer_name;
    int fd = tcp_accept(listen_fd, &peer_name);
    close(listen_fd);
    set_nonblocking(fd, false);
    peer = std::make_unique<EchoPeer>(fd, false);
    set_nonblocking(client, true);
  }
  ~SocatRelay() {
    if (client >= 0) close(client);
    peer.reset();
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  static void set_nonblocking(int fd, bool nonblocking) {
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, nonblocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
  }

  // The client's side of the same workload: all it may write, then one
  // poll() and all there is to read.
  bool round_trip(const std::uint8_t* data, std::size_t n, std::size_t block) {
    std::vector<std::uint8_t> buf(65536);
    std::size_t sent = 0, got = 0, until = 0;
    auto start = std::chrono::steady_clock::now();
    while (got < n) {
      if (got == until) until = std::min(n, got + block);
      if (sent < until) {
        ssize_t w = send(client, data + sent, until - sent, MSG_NOSIGNAL);
        if (w > 0) sent += static_cast<std::size_t>(w);
      }
      pollfd p{client, static_cast<short>(POLLIN | (sent < until ? POLLOUT : 0)), 0};
      if (poll(&p, 1, 100) < 0) continue;
      if (p.revents & POLLIN) {
        ssize_t r = recv(client, buf.data(), buf.size(), 0);
        if (r <= 0) {
          error = "socat closed";
          return false;
        }
        if (got + static_cast<std::size_t>(r) > sent ||
            std::memcmp(buf.data(), data + got, static_cast<std::size_t>(r)) != 0) {
          error = "the echo differs";
          return false;
        }
        got += static_cast<std::size_t>(r);
      }
      if (std::chrono::steady_clock::now() - start > kGiveUp) {
        error = "the echo stopped";
        return false;
      }
    }
    return true;
  }
};

template <class Relay>
void run(benchmark::State& state, Relay& relay, std::size_t block) {
  if (!relay.error.empty()) {
    state.SkipWithError(relay.error.c_str());
    return;
  }
  const std::size_t n = block == kBlock ? kBlockBytes : kStreamBytes;
  const std::uint8_t* data = stream_data().data();
  for (auto _ : state) {
    if (!relay.round_trip(data, n, block)) {
      state.SkipWithError(relay.error.c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// A stream is one block of all the bytes.
std::size_t block_of(const benchmark::State& state) {
  return state.range(0) == 0 ? kStreamBytes : kBlock;
}

void BM_HostRaw(benchmark::State& state) {
  HostOnLine host(false);
  run(state, host, block_of(state));
}

void BM_HostTelnet(benchmark::State& state) {
  HostOnLine host(true);
  run(state, host, block_of(state));
}

void BM_Socat(benchmark::State& state) {
  SocatRelay relay;
  run(state, relay, block_of(state));
}

// block 0: a stream; 133: one XModem block at a time.
BENCHMARK(BM_HostRaw)->ArgName("block")->Arg(0)->Arg(kBlock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostTelnet)->ArgName("block")->Arg(0)->Arg(kBlock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Socat)->ArgName("block")->Arg(0)->Arg(kBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each run's rate, to print the host's share of socat's after the tables.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end() && !r.error_occurred) rates[r.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto rate = [&](const std::string& name) {
    auto it = reporter.rates.find(name);
    return it == reporter.rates.end() ? 0.0 : it->second;
  };
  constexpr double kMiB = 1024.0 * 1024.0;
  for (const char* block : {"0", "133"}) {
    double socat = rate(std::string("BM_Socat/block:") + block + "/real_time");
    if (socat <= 0) continue;
    const char* what = std::string(block) == "0" ? "stream" : "133-byte blocks";
    std::printf("%-16s socat relay %8.2f MiB/s\n", what, socat / kMiB);
    for (const char* host : {"BM_HostRaw", "BM_HostTelnet"}) {
      double r = rate(std::string(host) + "/block:" + block + "/real_time");
      if (r > 0)
        std::printf("%-16s %-11s %8.2f MiB/s = %.2f x socat\n", "", host + 3, r / kMiB, r / socat);
    }
  }
  benchmark::Shutdown();
  return 0;
}
