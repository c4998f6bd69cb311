#pragma once
// One SSH caller at the door, from the socket the host accepted to the end
// of the call: libssh's server side, run without blocking, its descriptor in
// the one pump. The call takes any authentication by the methods none,
// password and keyboard-interactive without judging it (the host's own logon
// is the check), keeps the user name and the terminal of the pty request
// (and its window changes), and the shell or exec request opens it. From
// then on the channel's data are the caller's bytes exactly as sent, both
// ways: no escaping of any kind.
//
// One channel per caller; further ones, and every other request (agent,
// X11, port forwarding, subsystems), are refused. A caller who has not
// opened the call within the setup limit is closed. A busy call tells the
// caller the busy text as soon as the call opens, then closes it.
//
// The owner (the virtual modem) polls fd() for poll_events(), gives the
// call a turn with what poll() found and when next_wakeup_ms() is due, and
// calls flush() as its turn ends; once stage() is ended it destroys the call.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <libssh/callbacks.h>

#include "real/vmodem/byte_queue.h"
#include "real/vmodem/door_call.h"

class SshDoor;

struct SshTerminal {
  std::string type;  // TERM of the pty request; empty without one
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
};

struct SshCallOptions {
  // From the accepted socket to the open call: key exchange,
  // authentication, channel and shell request.
  std::int64_t setup_limit_ms = 30000;
  // A call being closed: how long its last words and the far end's own
  // close are waited for.
  std::int64_t linger_ms = 5000;
  // Not empty: the line is held. The caller is told this, then the call ends.
  std::string busy_text;
};

// Its set-up is the key exchange, the authentication, the channel and the
// shell request.
class SshCall final : public DoorCall {
 public:
  // Most bytes held for the host, and for the caller, before the call stops
  // reading the channel (the caller's window then fills) or stops taking
  // the host's bytes.
  static constexpr std::size_t kHostRoom = 16 * 1024;
  static constexpr std::size_t kPeerRoom = 16 * 1024;
  // The user name and terminal type are kept to this length.
  static constexpr std::size_t kNameRoom = 64;

  // Takes over fd, a connected non-blocking socket, whatever happens: on
  // failure it is closed, nullptr returned and *err set.
  static std::unique_ptr<SshCall> answer(SshDoor& door, int fd, const SshCallOptions& options,
                                         std::int64_t now, std::string* err);
  ~SshCall() override;
  SshCall(const SshCall&) = delete;
  SshCall& operator=(const SshCall&) = delete;

  int fd() const override;
  short poll_events() const override;
  std::int64_t next_wakeup_ms() const override;
  void service(short revents, std::int64_t now) override;
  // The host's bytes go into the channel, as far as the caller's window
  // and libssh's own buffer allow; the rest waits for the next turn.
  void flush() override;

  Stage stage() const override { return stage_; }
  // Control characters in the user name are shown as '?'.
  const std::string& user() const { return user_; }
  const SshTerminal& terminal() const { return terminal_; }
  const std::string& end_reason() const override { return end_reason_; }

  std::size_t read(std::uint8_t* buf, std::size_t max) override;
  // Takes what fits below kPeerRoom.
  std::size_t write(const std::uint8_t* p, std::size_t n) override;
  // The busy text goes on the channel once the shell is asked for.
  void busy(std::string_view text, std::int64_t now) override;
  void hang_up(std::int64_t now) override;
  std::string_view door() const override { return "ssh"; }
  std::string answered_fields() const override;

  std::size_t held_for_host() const override { return to_host_.size(); }
  std::size_t held_for_caller() const { return to_peer_.size(); }

 private:
  SshCall(const SshCallOptions& options, std::int64_t now);

  void run_libssh();
  void pull_input();
  void closing_step();
  void opened();
  void end(std::string reason);
  bool connection_gone() const;

  // libssh's callbacks; userdata is the call.
  static int on_auth_none(ssh_session, const char* user, void* self);
  static int on_auth_password(ssh_session, const char* user, const char* password, void* self);
  static int on_message(ssh_session, ssh_message msg, void* self);
  static ssh_channel on_channel_open(ssh_session, void* self);
  static int on_data(ssh_session, ssh_channel, void* data, std::uint32_t len, int is_stderr, void* self);
  static void on_close(ssh_session, ssh_channel, void* self);
  static int on_pty(ssh_session, ssh_channel, const char* term, int cols, int rows, int px, int py, void* self);
  static int on_window_change(ssh_session, ssh_channel, int cols, int rows, int px, int py, void* self);
  static int on_shell(ssh_session, ssh_channel, void* self);
  static int on_exec(ssh_session, ssh_channel, const char* command, void* self);
  void authenticated(const char* user);

  SshCallOptions options_;
  ssh_session session_ = nullptr;
  ssh_event event_ = nullptr;  // once the key exchange is done
  ssh_channel channel_ = nullptr;
  ssh_server_callbacks_struct server_cb_{};
  ssh_channel_callbacks_struct channel_cb_{};

  Stage stage_ = Stage::setting_up;
  bool key_exchange_done_ = false;
  bool input_waiting_ = false;   // libssh holds channel data not yet taken
  bool caller_closed_ = false;   // the caller closed the channel
  bool close_sent_ = false;
  std::int64_t now_;             // of the turn libssh's callbacks run in
  std::int64_t deadline_ = -1;   // setup limit, then the linger
  std::string user_;
  SshTerminal terminal_;
  std::string end_reason_;

  ByteQueue to_host_;
  ByteQueue to_peer_;
};
