#pragma once
// An SSH caller in the test's own process: libssh's client side on one end
// of a loopback connection, the door's SshCall on the other, both without
// blocking and turned by one loop. No real time passes unless the client
// waits for the door's crypto, and the door's clock is the test's.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libssh/libssh.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "real/ssh/ssh_call.h"
#include "real/ssh/ssh_door.h"

// A connected pair of loopback TCP sockets, both non-blocking: {caller, host}.
inline std::pair<int, int> loopback_pair() {
  int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (l < 0 || bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l, 1) != 0 ||
      getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (l >= 0) close(l);
    return {-1, -1};
  }
  int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int h = -1;
  if (c >= 0 && connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
    h = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
  close(l);
  if (h < 0) {
    if (c >= 0) close(c);
    return {-1, -1};
  }
  fcntl(c, F_SETFL, fcntl(c, F_GETFL) | O_NONBLOCK);
  fcntl(h, F_SETFL, fcntl(h, F_GETFL) | O_NONBLOCK);
  return {c, h};
}

// libssh's client on its end of the pair. Every step returns SSH_OK,
// SSH_AGAIN (call it again after a turn) or SSH_ERROR, as libssh does.
struct LibsshCaller {
  ssh_session s = nullptr;
  ssh_channel ch = nullptr;
  int fd = -1;

  explicit LibsshCaller(int caller_fd, const char* user = "guest") : fd(caller_fd) {
    s = ssh_new();
    bool no = false;
    int quiet = SSH_LOG_NOLOG;
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &quiet);
    ssh_options_set(s, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(s, SSH_OPTIONS_USER, user);
    ssh_options_set(s, SSH_OPTIONS_FD, &fd);
    ssh_set_blocking(s, 0);
  }
  ~LibsshCaller() { drop(); }
  LibsshCaller(const LibsshCaller&) = delete;
  LibsshCaller& operator=(const LibsshCaller&) = delete;

  // The caller's line goes dead: no goodbye, the socket just closes.
  void drop() {
    // libssh closes the socket it was given once ssh_connect took it.
    bool libssh_closes = s && fd >= 0 && ssh_get_fd(s) == fd;
    if (s) ssh_free(s);
    if (fd >= 0 && !libssh_closes) close(fd);
    s = nullptr;
    ch = nullptr;
    fd = -1;
  }

  int connect() { return ssh_connect(s); }
  int auth_none() { return auth(ssh_userauth_none(s, nullptr)); }
  int auth_password(const char* password) { return auth(ssh_userauth_password(s, nullptr, password)); }
  int auth_kbdint() { return auth(ssh_userauth_kbdint(s, nullptr, nullptr)); }
  int open_channel() {
    if (!ch) ch = ssh_channel_new(s);
    return ch ? ssh_channel_open_session(ch) : SSH_ERROR;
  }
  int pty(const char* term, int cols, int rows) { return ssh_channel_request_pty_size(ch, term, cols, rows); }
  int shell() { return ssh_channel_request_shell(ch); }
  int window_change(int cols, int rows) { return ssh_channel_change_pty_size(ch, cols, rows); }

 private:
  static int auth(int rc) {
    if (rc == SSH_AUTH_SUCCESS) return SSH_OK;
    if (rc == SSH_AUTH_AGAIN) return SSH_AGAIN;
    return SSH_ERROR;
  }
};

// One turn of both ends: waits (a little) until either socket has
// something, then gives the door's call its turn at now. The client's
// steps run between the turns.
inline void turn(SshCall& call, const LibsshCaller& caller, std::int64_t now, int wait_ms = 5) {
  pollfd p[2] = {{call.fd(), call.poll_events(), 0}, {caller.fd, POLLIN, 0}};
  ::poll(p, 2, wait_ms);
  call.service(p[0].fd >= 0 ? p[0].revents : 0, now);
  call.flush();
}

// Runs step (a client step) and turns until the step is done or fails;
// SSH_AGAIN when it did not finish within the turns.
inline int until_done(SshCall& call, const LibsshCaller& caller, std::int64_t now,
                      const std::function<int()>& step, int turns = 2000) {
  for (int i = 0; i < turns; ++i) {
    int rc = step();
    if (rc != SSH_AGAIN) return rc;
    turn(call, caller, now);
  }
  return SSH_AGAIN;
}
