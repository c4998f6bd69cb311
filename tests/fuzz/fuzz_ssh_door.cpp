// The SSH door against whatever a caller may send, before and after the
// handshake. The first byte chooses: raw bytes on the socket from the
// start (banner, key exchange and packet parsing), or libssh's client
// through the whole handshake to an open call, then a script of what a
// client may do there (data, requests of every kind, more channels, window
// changes, EOF, close, the host's writes and hang-up, and raw bytes into
// the encrypted stream). Whatever comes, the bytes that cross are exactly
// the bytes sent, neither side holds more than its room, and once the
// caller is gone the call ends and leaves no descriptor behind.

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "real/ssh/libssh_caller.h"
#include "real/ssh/ssh_call.h"
#include "real/ssh/ssh_door.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

int open_fds() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

SshDoor& door() {
  static std::unique_ptr<SshDoor> d = [] {
    std::string err;
    auto dd = SshDoor::open((std::filesystem::temp_directory_path() / "corvalen_fuzz_ssh_keys").string(), &err);
    check(dd != nullptr);
    return dd;
  }();
  return *d;
}

struct Run {
  std::int64_t now = 1000;
  std::unique_ptr<SshCall> call;
  std::unique_ptr<LibsshCaller> caller;
  std::string client_sent, host_got, host_sent, client_got;

  void turn() {
    ::turn(*call, *caller, now, 0);
    std::uint8_t buf[4096];
    while (std::size_t n = call->read(buf, sizeof buf)) host_got.append(reinterpret_cast<char*>(buf), n);
    if (caller->ch && ssh_channel_is_open(caller->ch)) {
      char cbuf[4096];
      int n = ssh_channel_read_nonblocking(caller->ch, cbuf, sizeof cbuf, 0);
      if (n > 0) client_got.append(cbuf, static_cast<std::size_t>(n));
    }
    check(call->held_for_host() <= SshCall::kHostRoom);
    check(call->held_for_caller() <= SshCall::kPeerRoom);
    check(client_sent.compare(0, host_got.size(), host_got) == 0 && host_got.size() <= client_sent.size());
    check(host_sent.compare(0, client_got.size(), client_got) == 0 && client_got.size() <= host_sent.size());
  }
  // A client step, given turns until it is done; never waits.
  int step(const std::function<int()>& f, int turns = 300) {
    for (int i = 0; i < turns; ++i) {
      int rc = f();
      if (rc != SSH_AGAIN) return rc;
      turn();
    }
    return SSH_AGAIN;
  }
};

void raw_bytes(Run& r, int fd, FuzzedDataProvider& in) {
  while (in.remaining_bytes() > 0 && r.call->stage() != SshCall::Stage::ended) {
    std::string chunk = in.ConsumeRandomLengthString(2048);
    if (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) break;
    for (int i = 0; i < 3; ++i) r.turn();
  }
}

void open_call_and_play(Run& r, FuzzedDataProvider& in) {
  if (r.step([&] { return r.caller->connect(); }) != SSH_OK) return;
  if (r.step([&] { return r.caller->auth_none(); }) != SSH_OK) return;
  if (r.step([&] { return r.caller->open_channel(); }) != SSH_OK) return;
  check(r.step([&] { return r.caller->shell(); }) == SSH_OK);
  check(r.call->stage() == SshCall::Stage::open);
  ssh_channel ch = r.caller->ch;
  while (in.remaining_bytes() > 0 && r.call->stage() != SshCall::Stage::ended) {
    switch (in.ConsumeIntegralInRange(0, 11)) {
      case 0: {
        std::string d = in.ConsumeRandomLengthString(4096);
        if (!d.empty() && ssh_channel_is_open(ch)) {
          int n = ssh_channel_write(ch, d.data(), static_cast<std::uint32_t>(d.size()));
          if (n > 0) r.client_sent.append(d, 0, static_cast<std::size_t>(n));
        }
        break;
      }
      case 1: {
        std::string d = in.ConsumeRandomLengthString(4096);
        std::size_t n = r.call->write(reinterpret_cast<const std::uint8_t*>(d.data()), d.size());
        r.host_sent.append(d, 0, n);
        break;
      }
      case 2:
        r.caller->window_change(in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>());
        break;
      case 3: {
        std::string term = in.ConsumeRandomLengthString(300);
        int cols = in.ConsumeIntegral<int>(), rows = in.ConsumeIntegral<int>();
        r.step([&] { return ssh_channel_request_pty_size(ch, term.c_str(), cols, rows); }, 20);
        break;
      }
      case 4: {
        std::string name = in.ConsumeRandomLengthString(64), value = in.ConsumeRandomLengthString(64);
        r.step([&] { return ssh_channel_request_env(ch, name.c_str(), value.c_str()); }, 20);
        break;
      }
      case 5: {
        std::string cmd = in.ConsumeRandomLengthString(64);
        if (in.ConsumeBool()) r.step([&] { return ssh_channel_request_exec(ch, cmd.c_str()); }, 20);
        else r.step([&] { return ssh_channel_request_subsystem(ch, cmd.c_str()); }, 20);
        break;
      }
      case 6: {
        ssh_channel more = ssh_channel_new(r.caller->s);
        if (more) {
          r.step([&] { return ssh_channel_open_session(more); }, 20);
          ssh_channel_free(more);
        }
        break;
      }
      case 7:
        ssh_channel_send_eof(ch);
        break;
      case 8:
        ssh_channel_close(ch);
        break;
      case 9:
        r.call->hang_up(r.now);
        break;
      case 10: {
        // Bytes into the encrypted stream: a bad packet ends the call.
        std::string d = in.ConsumeRandomLengthString(256);
        send(r.caller->fd, d.data(), d.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        break;
      }
      case 11:
        r.now += in.ConsumeIntegralInRange(0, 10000);
        break;
    }
    for (int i = 0, n = in.ConsumeIntegralInRange(0, 8); i < n; ++i) r.turn();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  SshDoor& d = door();
  const int fds_before = open_fds();
  {
    auto [c, h] = loopback_pair();
    check(c >= 0);
    Run r;
    std::string err;
    r.call = SshCall::answer(d, h, SshCallOptions{}, r.now, &err);
    check(r.call != nullptr);
    r.caller = std::make_unique<LibsshCaller>(c);
    if (in.ConsumeBool()) raw_bytes(r, c, in);
    else open_call_and_play(r, in);
    // The caller leaves: the call must end without waiting for any limit.
    r.caller->drop();
    for (int i = 0; i < 50 && r.call->stage() != SshCall::Stage::ended; ++i) r.call->service(POLLIN, r.now);
    check(r.call->stage() == SshCall::Stage::ended);
  }
  check(open_fds() == fds_before);
  return 0;
}
