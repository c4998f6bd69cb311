#include "real/ssh/ssh_call.h"

#include <poll.h>
#include <unistd.h>

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <algorithm>

#include "base/record_fields.h"
#include "real/ssh/ssh_door.h"

namespace {

// Reads of the socket per turn: libssh takes at most 4 KiB a read, and a
// fast caller should not need a pump turn for each.
constexpr int kReadsPerTurn = 16;

SshCall* call_of(void* self) { return static_cast<SshCall*>(self); }

std::string kept_name(const char* text) {
  std::string s;
  for (const char* p = text; p && *p && s.size() < SshCall::kNameRoom; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    s.push_back(c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c));
  }
  return s;
}

}  // namespace

SshCall::SshCall(const SshCallOptions& options, std::int64_t now)
    : options_(options), now_(now), deadline_(now + options.setup_limit_ms) {}

std::unique_ptr<SshCall> SshCall::answer(SshDoor& door, int fd, const SshCallOptions& options,
                                         std::int64_t now, std::string* err) {
  std::unique_ptr<SshCall> call(new SshCall(options, now));
  call->session_ = ssh_new();
  if (!call->session_ || ssh_bind_accept_fd(door.bind(), call->session_, fd) != SSH_OK) {
    *err = std::string("SSH: ") + ssh_get_error(door.bind());
    // The session owns the socket only once libssh took it.
    if (!call->session_ || ssh_get_fd(call->session_) != fd) ::close(fd);
    return nullptr;
  }
  ssh_session s = call->session_;
  ssh_set_blocking(s, 0);
  ssh_set_auth_methods(s, SSH_AUTH_METHOD_NONE | SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE);

  ssh_server_callbacks_struct& sc = call->server_cb_;
  sc.userdata = call.get();
  sc.auth_none_function = on_auth_none;
  sc.auth_password_function = on_auth_password;
  sc.channel_open_request_session_function = on_channel_open;
  ssh_callbacks_init(&sc);
  ssh_set_server_callbacks(s, &sc);
  // What the server callbacks do not cover (keyboard-interactive, service
  // requests) comes here.
  ssh_set_message_callback(s, on_message, call.get());

  ssh_channel_callbacks_struct& cc = call->channel_cb_;
  cc.userdata = call.get();
  cc.channel_data_function = on_data;
  cc.channel_close_function = on_close;
  cc.channel_pty_request_function = on_pty;
  cc.channel_pty_window_change_function = on_window_change;
  cc.channel_shell_request_function = on_shell;
  cc.channel_exec_request_function = on_exec;
  ssh_callbacks_init(&cc);

  // Sends our banner; the rest of the key exchange follows on the turns.
  call->run_libssh();
  return call;
}

SshCall::~SshCall() {
  if (event_) {
    ssh_event_remove_session(event_, session_);
    ssh_event_free(event_);
  }
  // Frees the channel with the session, and closes the socket.
  if (session_) ssh_free(session_);
}

int SshCall::fd() const { return stage_ == Stage::ended ? -1 : ssh_get_fd(session_); }

short SshCall::poll_events() const {
  if (stage_ == Stage::ended) return 0;
  int flags = ssh_get_poll_flags(session_);
  short events = POLLIN;
  if (flags & SSH_WRITE_PENDING) events |= POLLOUT;
  return events;
}

std::int64_t SshCall::next_wakeup_ms() const {
  if (stage_ == Stage::ended) return -1;
  if (input_waiting_ && to_host_.size() < kHostRoom) return 0;
  return stage_ == Stage::open ? -1 : deadline_;
}

bool SshCall::connection_gone() const { return (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0; }

// One step of libssh on what the socket holds: the key exchange until it
// is done, then everything through the event (authentication, the channel,
// its requests and data, which reach us in the callbacks).
void SshCall::run_libssh() {
  if (!key_exchange_done_) {
    int rc = ssh_handle_key_exchange(session_);
    if (rc == SSH_ERROR) {
      end(std::string("left during setup: ") + ssh_get_error(session_));
      return;
    }
    if (rc != SSH_OK) return;
    key_exchange_done_ = true;
    event_ = ssh_event_new();
    if (!event_ || ssh_event_add_session(event_, session_) != SSH_OK) {
      end("out of memory");
      return;
    }
  }
  for (int i = 0; i < kReadsPerTurn && stage_ != Stage::ended; ++i) {
    if (ssh_event_dopoll(event_, 0) != SSH_OK) break;
  }
}

void SshCall::service(short revents, std::int64_t now) {
  if (stage_ == Stage::ended) return;
  now_ = now;
  if (revents) run_libssh();
  if (stage_ == Stage::ended) return;
  if (connection_gone()) {
    end(stage_ == Stage::setting_up ? std::string("left during setup: ") + ssh_get_error(session_)
        : stage_ == Stage::open     ? std::string("caller hung up")
                                    : end_reason_);
    return;
  }
  pull_input();
  if (stage_ == Stage::setting_up && caller_closed_) {
    end("left during setup: channel closed");
    return;
  }
  if (stage_ == Stage::open && caller_closed_) {
    end_reason_ = "caller hung up";
    stage_ = Stage::closing;
    deadline_ = now + options_.linger_ms;
  }
  if (stage_ == Stage::closing) {
    closing_step();
    // Both ends have closed the channel and our last bytes are out: the
    // linger has nothing left to wait for.
    if (close_sent_ && caller_closed_ && (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) == 0) {
      end(end_reason_);
      return;
    }
  } else {
    flush();
  }
  if (stage_ != Stage::open && stage_ != Stage::ended && now >= deadline_)
    end(stage_ == Stage::setting_up ? "setup time ran out" : end_reason_);
}

void SshCall::pull_input() {
  while (input_waiting_ && channel_ && to_host_.size() < kHostRoom) {
    std::uint8_t buf[4096];
    std::uint32_t want = static_cast<std::uint32_t>(std::min(sizeof buf, kHostRoom - to_host_.size()));
    int n = ssh_channel_read_nonblocking(channel_, buf, want, 0);
    if (n > 0) to_host_.append(buf, static_cast<std::size_t>(n));
    if (n <= 0 || n < static_cast<int>(want)) input_waiting_ = false;
  }
}

void SshCall::flush() {
  if (!channel_ || stage_ == Stage::setting_up || stage_ == Stage::ended || caller_closed_) return;
  if (to_peer_.empty()) return;
  // While libssh still holds what we gave it last, the socket is full:
  // poll() says when it is out, and libssh's buffer stays small.
  if (ssh_get_status(session_) & SSH_WRITE_PENDING) return;
  std::size_t n = std::min<std::size_t>(to_peer_.size(), ssh_channel_window_size(channel_));
  if (n == 0) return;  // the caller's window: its adjust arrives as input
  int w = ssh_channel_write(channel_, to_peer_.data(), static_cast<std::uint32_t>(n));
  if (w > 0) to_peer_.consume(static_cast<std::size_t>(w));
}

// A closing call: the host's last bytes first, then an exit status, EOF
// and close, then the caller's own close ends it.
void SshCall::closing_step() {
  flush();
  if (close_sent_ || !channel_) return;
  if (!caller_closed_ && !to_peer_.empty()) return;
  if (!caller_closed_) {
    ssh_channel_request_send_exit_status(channel_, 0);
    ssh_channel_send_eof(channel_);
  }
  ssh_channel_close(channel_);
  close_sent_ = true;
}

void SshCall::end(std::string reason) {
  if (stage_ == Stage::ended) return;
  end_reason_ = std::move(reason);
  stage_ = Stage::ended;
  // Says goodbye where the connection still stands, closes the socket and
  // frees the channel.
  ssh_disconnect(session_);
  channel_ = nullptr;
  input_waiting_ = false;
}

std::size_t SshCall::read(std::uint8_t* buf, std::size_t max) { return to_host_.take(buf, max); }

std::size_t SshCall::write(const std::uint8_t* p, std::size_t n) {
  if (stage_ != Stage::open) return 0;
  std::size_t room = kPeerRoom - std::min(kPeerRoom, to_peer_.size());
  n = std::min(n, room);
  to_peer_.append(p, n);
  return n;
}

void SshCall::hang_up(std::int64_t now) {
  if (stage_ == Stage::setting_up) {
    end("hung up during setup");
    return;
  }
  if (stage_ != Stage::open) return;
  stage_ = Stage::closing;
  end_reason_ = "hung up";
  deadline_ = now + options_.linger_ms;
  closing_step();
}

void SshCall::opened() {
  stage_ = Stage::open;
  deadline_ = -1;
  if (!options_.busy_text.empty()) busy(options_.busy_text, now_);
}

void SshCall::busy(std::string_view text, std::int64_t now) {
  if (stage_ == Stage::setting_up) {
    options_.busy_text = std::string(text);
    return;
  }
  if (stage_ != Stage::open) return;
  to_peer_.append(text);
  stage_ = Stage::closing;
  end_reason_ = "busy";
  deadline_ = now + options_.linger_ms;
}

std::string SshCall::answered_fields() const { return record_field("user", user_); }

// libssh's callbacks.

void SshCall::authenticated(const char* user) { user_ = kept_name(user); }

int SshCall::on_auth_none(ssh_session, const char* user, void* self) {
  call_of(self)->authenticated(user);
  return SSH_AUTH_SUCCESS;
}

int SshCall::on_auth_password(ssh_session, const char* user, const char*, void* self) {
  call_of(self)->authenticated(user);
  return SSH_AUTH_SUCCESS;
}

// Returns 0 for a message answered here, 1 for libssh's default answer
// (a refusal, or for a service request its acceptance).
int SshCall::on_message(ssh_session, ssh_message msg, void* self) {
  if (ssh_message_type(msg) == SSH_REQUEST_AUTH && ssh_message_subtype(msg) == SSH_AUTH_METHOD_INTERACTIVE) {
    call_of(self)->authenticated(ssh_message_auth_user(msg));
    ssh_message_auth_reply_success(msg, 0);
    return 0;
  }
  return 1;
}

ssh_channel SshCall::on_channel_open(ssh_session session, void* self) {
  SshCall* call = call_of(self);
  if (call->channel_ || call->stage_ != Stage::setting_up) return nullptr;
  call->channel_ = ssh_channel_new(session);
  if (call->channel_) ssh_set_channel_callbacks(call->channel_, &call->channel_cb_);
  return call->channel_;
}

// The data stay in libssh's buffer, which keeps the caller's window honest;
// pull_input() takes them as the host has room.
int SshCall::on_data(ssh_session, ssh_channel, void*, std::uint32_t, int is_stderr, void* self) {
  if (!is_stderr) call_of(self)->input_waiting_ = true;
  return 0;
}

void SshCall::on_close(ssh_session, ssh_channel, void* self) { call_of(self)->caller_closed_ = true; }

int SshCall::on_pty(ssh_session, ssh_channel, const char* term, int cols, int rows, int, int, void* self) {
  SshTerminal& t = call_of(self)->terminal_;
  t.type = kept_name(term);
  t.cols = static_cast<std::uint32_t>(cols);
  t.rows = static_cast<std::uint32_t>(rows);
  return 0;
}

int SshCall::on_window_change(ssh_session, ssh_channel, int cols, int rows, int, int, void* self) {
  SshTerminal& t = call_of(self)->terminal_;
  t.cols = static_cast<std::uint32_t>(cols);
  t.rows = static_cast<std::uint32_t>(rows);
  return 0;
}

int SshCall::on_shell(ssh_session, ssh_channel, void* self) {
  SshCall* call = call_of(self);
  if (call->stage_ != Stage::setting_up) return 1;
  call->opened();
  return 0;
}

// A command asked for is not run: the caller gets the line as with a shell.
int SshCall::on_exec(ssh_session s, ssh_channel c, const char*, void* self) { return on_shell(s, c, self); }
