// The web door's figures: bytes per second from the host through the
// virtual modem to a browser's socket (the WebSocket frames read and their
// payload counted), against websocketd relaying cat's output of the same
// bytes to the same kind of reader. Figures, not pass or fail.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "answer_call.h"
#include "loopback_client.h"
#include "machine/pump.h"
#include "real/system_clock.h"
#include "real/vmodem/tcp_socket.h"
#include "real/vmodem/virtual_modem.h"
#include "real/web/web_door.h"
#include "real/web/ws_test_frames.h"

namespace {

constexpr std::size_t kBytes = 16 * 1024 * 1024;

// Text the line passes as it is, translated or not: the host's own screens
// are mostly such.
std::string pattern(std::size_t n) {
  std::string s(n, ' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(0x20 + (i * 7) % 0x5f);
  return s;
}

// A browser's socket: the upgrade, then the payload of the server's frames
// counted as they come.
struct Reader : PumpSource {
  int fd = -1;
  bool upgraded = false;
  std::string head;
  std::size_t payload = 0;     // counted so far
  std::uint64_t frame_left = 0;  // of the frame under way
  std::string header;          // a frame header in pieces
  std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(256 * 1024);

  void add_poll_fds(std::vector<pollfd>* fds) override {
    if (fd >= 0) fds->push_back(pollfd{fd, POLLIN, 0});
  }
  void service(const std::vector<pollfd>&, std::int64_t) override { read_some(); }
  void read_some() {
    ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n <= 0) return;
    std::size_t i = 0, len = static_cast<std::size_t>(n);
    if (!upgraded) {
      head.append(reinterpret_cast<char*>(buf.data()), len);
      std::size_t end = head.find("\r\n\r\n");
      if (end == std::string::npos) return;
      upgraded = true;
      std::string rest = head.substr(end + 4);
      count(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
      return;
    }
    count(buf.data() + i, len);
  }
  void count(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      if (frame_left > 0) {
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(frame_left, n));
        frame_left -= take;
        payload += take;
        p += take;
        n -= take;
        continue;
      }
      header.push_back(static_cast<char>(*p++));
      --n;
      if (header.size() < 2) continue;
      std::uint8_t len7 = static_cast<std::uint8_t>(header[1]) & 0x7f;
      std::size_t want = 2 + (len7 == 126 ? 2 : len7 == 127 ? 8 : 0);
      if (header.size() < want) continue;
      std::uint64_t len = len7;
      if (want > 2) {
        len = 0;
        for (std::size_t k = 2; k < want; ++k) len = (len << 8) | static_cast<std::uint8_t>(header[k]);
      }
      frame_left = len;
      header.clear();
    }
  }
};

void BM_WebDoorStream(benchmark::State& state) {
  const bool one_ring = state.range(0) == 1;
  SystemClock clock;
  Pump pump(clock, 10);
  WebPages pages;
  pages.add("index.html", WebPage{"text/html", "x"});
  WebDoor door(std::move(pages), WebDoorRules{});
  VirtualModemOptions o;
  o.listen_port = 0;
  o.call_record_path = "/dev/null";
  o.web_door = &door;
  std::string err;
  auto modem = VirtualModem::open(o, clock, &err);
  if (!modem) {
    state.SkipWithError(err.c_str());
    return;
  }
  pump.add(modem.get());
  modem->set_modem_control(true, true);
  Reader page;
  page.fd = connect_to(modem->web_listen_port());
  std::string req = ws_test::upgrade_request("");
  send(page.fd, req.data(), req.size(), MSG_NOSIGNAL);
  pump.add(&page);
  answer_call(*modem, pump);
  if (!page.upgraded) {
    state.SkipWithError("the call never opened");
    return;
  }
  std::string data = pattern(kBytes);
  for (auto _ : state) {
    std::size_t sent = 0;
    page.payload = 0;
    // As the host's transmit ring hands the line its bytes: 1023 at a time,
    // as many times a turn as the line takes them (a full ring moves on at
    // once), or with one_ring one ring a turn (a host that writes little at
    // a time).
    while (page.payload < kBytes) {
      for (std::size_t took = 1, rings = 0; took > 0 && sent < kBytes && !(one_ring && rings == 1); ++rings) {
        took = modem->write(reinterpret_cast<const std::uint8_t*>(data.data()) + sent,
                            std::min<std::size_t>(1023, kBytes - sent));
        sent += took;
      }
      pump.idle();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  pump.remove(&page);
  close(page.fd);
  pump.remove(modem.get());
}

// The same bytes from websocketd running cat on a file of them.
void BM_WebsocketdCat(benchmark::State& state) {
  std::string file = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/web_bench_" +
                     std::to_string(getpid());
  {
    std::ofstream f(file, std::ios::binary);
    std::string data = pattern(kBytes);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  std::string err;
  int probe = tcp_listen("127.0.0.1", 0, &err);
  std::uint16_t port = tcp_local_port(probe);
  close(probe);
  pid_t pid = fork();
  if (pid == 0) {
    std::string p = std::to_string(port);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execlp("websocketd", "websocketd", "--port", p.c_str(), "--address", "127.0.0.1", "--binary=true",
           "--loglevel=fatal", "cat", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  SystemClock clock;
  Pump pump(clock, 10);
  bool ran = false;
  for (auto _ : state) {
    Reader page;
    page.fd = connect_to(port);
    std::string req = ws_test::upgrade_request("");
    send(page.fd, req.data(), req.size(), MSG_NOSIGNAL);
    pump.add(&page);
    for (int i = 0; i < 1000000 && page.payload < kBytes; ++i) pump.idle();
    pump.remove(&page);
    close(page.fd);
    ran = page.payload >= kBytes;
    if (!ran) break;
  }
  if (!ran) state.SkipWithError("websocketd did not stream (is websocketd installed?)");
  else state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::remove(file.c_str());
}

}  // namespace

BENCHMARK(BM_WebDoorStream)->ArgName("one_ring")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WebsocketdCat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
