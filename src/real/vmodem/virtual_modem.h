#pragma once
// The built-in virtual modem: a Hayes modem emulated in-process whose phone
// line is TCP. A TCP caller rings (RING at the usual cadence) until the host
// answers with ATA or the caller leaves; a second caller meanwhile is told
// the line is busy; the far end closing drops carrier; DTR low hangs up;
// ATD host:port dials out. Telnet on the TCP side by default, raw TCP as an
// option. The modem keeps the record of calls (call_record.h), the host's
// events of a call among its own.
//
// More doors ring the same line: SSH and the browser's (a WebSocket). Their
// calls are door calls (door_call.h), one set of the call's rows for all
// of them. An SSH caller first sets up its call (key exchange,
// authentication, channel, shell) unseen by the host; only the open call
// rings. One call at a time sets up or holds the line: any caller
// meanwhile, at any door, is told the line is busy in that door's terms.
// The host's hang-up does not end a setup, which the host has not seen; the
// setup limit does. The SSH call's bytes pass as they are, no telnet
// escaping.
//
// A connection at the web door holds nothing of the line until its request
// is read: a page is served and it closes; the upgrade at /call is an open
// call at once, which rings the line when it is free and is told the line
// is busy when it is not.
//
// Each call speaks the character set its door gives it (DoorCharset:
// code page 437 by default for telnet and raw, UTF-8 for SSH and the
// browser's terminal; --charset); the modem translates between the host's
// code page and a UTF-8 caller, except while the host has made the line
// transparent for a transfer or a program, and never on a call it dialed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "machine/line.h"
#include "real/vmodem/at_modem.h"
#include "real/vmodem/call_charset.h"
#include "real/vmodem/call_door.h"
#include "real/vmodem/byte_queue.h"
#include "real/vmodem/call_record.h"
#include "real/vmodem/door_call.h"
#include "real/vmodem/dial_string.h"
#include "real/vmodem/line_choice.h"
#include "real/vmodem/logon_throttle.h"
#include "real/vmodem/tcp_closer.h"
#include "real/vmodem/tcp_socket.h"
#include "real/vmodem/telnet_engine.h"

struct VirtualModemOptions {
  bool telnet = true;  // false: raw TCP
  std::string listen_address = "127.0.0.1";
  std::uint16_t listen_port = 2323;  // 0 picks a free port
  std::int32_t connect_speed = 0;    // CONNECT speed; 0 means the port's speed
  std::string call_record_path;      // empty: standard error
  std::string busy_text = "\r\nThe line is busy. Please call again later.\r\n";
  std::vector<PhoneBookEntry> phone_book;
  // The character set of the listener's callers (telnet or raw): code page
  // 437 as it is, the terminal programs of the field expect it.
  DoorCharset charset;
  // Addresses whose logons keep failing are refused at every door.
  ThrottleSettings throttle;
  // Not null: the SSH door listens at ssh_address:ssh_port (0 picks a free
  // port). The door outlives the modem.
  CallDoor* ssh_door = nullptr;
  std::string ssh_address = "127.0.0.1";
  std::uint16_t ssh_port = 0;
  std::int64_t ssh_setup_limit_ms = DoorCallSetup{}.setup_limit_ms;
  // Most SSH clients are UTF-8 terminals.
  DoorCharset ssh_charset{true, false};
  // Not null: the web door listens at web_address:web_port (0 picks a
  // free port). The door outlives the modem.
  CallDoor* web_door = nullptr;
  std::string web_address = "127.0.0.1";
  std::uint16_t web_port = 0;
  // The page's terminal (xterm.js) speaks UTF-8.
  DoorCharset web_charset{true, false};
};

VirtualModemOptions virtual_modem_options(const LineChoice& line);
// "ssh=utf8" of --charset, for the door it names ("telnet" or "raw", the
// listener's kind, "ssh" and "web"); false with a message in *err when the text
// names no door or no character set. A door the modem does not have is
// left alone.
bool apply_charset_option(std::string_view text, VirtualModemOptions* o, std::string* err);

class VirtualModem final : public Line {
 public:
  // Listens at once; nullptr and *err when it cannot.
  static std::unique_ptr<VirtualModem> open(const VirtualModemOptions& options, Clock& clock,
                                            std::string* err);
  ~VirtualModem() override;
  VirtualModem(const VirtualModem&) = delete;
  VirtualModem& operator=(const VirtualModem&) = delete;

  std::size_t read(std::uint8_t* buf, std::size_t max) override;
  std::size_t write(const std::uint8_t* buf, std::size_t n) override;
  void set_modem_control(bool dtr, bool rts) override;
  bool carrier_detect() override;
  bool ring_indicator() override;
  void set_speed(std::int32_t bits_per_second) override;
  void record(std::string_view event) override;
  void record_end(std::string_view reason) override;
  void set_transparent(bool on) override;

  void add_poll_fds(std::vector<pollfd>* fds) override;
  void service(const std::vector<pollfd>& fds, std::int64_t now_ms) override;
  std::int64_t next_wakeup_ms() override;
  void after_turn() override;
  bool before_wait() override;

  std::uint16_t listen_port() const { return listen_port_; }
  // 0 without the SSH door, the web door.
  std::uint16_t ssh_listen_port() const { return ssh_listen_port_; }
  std::uint16_t web_listen_port() const { return web_listen_port_; }

  // What the modem holds at the moment, for debug output and the tests.
  struct Holdings {
    std::size_t to_host = 0;
    std::size_t to_peer = 0;
    std::size_t buffer_capacity = 0;  // both directions' buffers
    std::size_t lingering = 0;        // hung-up sockets still saying goodbye, door calls among them
    bool call = false;
  };
  Holdings holdings() const;

  // Most bytes held for the host, and for the far end, before the modem
  // stops reading the socket or stops taking the host's bytes.
  static constexpr std::size_t kHostRoom = 16 * 1024;
  static constexpr std::size_t kPeerRoom = 16 * 1024;
  // After the far end first speaks, how long a dialed call waits to see
  // whether the far end stays (an answer) or leaves at once (busy).
  static constexpr std::int64_t kAnswerSettleMs = 300;
  // How long a call's far end may take none of the bytes waiting for it
  // before the line counts as dead and drops: the host, waiting to send,
  // would otherwise wait for ever. Before the host's logon the logon
  // prompt's minute, after it the host's longest wait for a caller.
  static constexpr std::int64_t kStalledBeforeLogonMs = 60000;
  static constexpr std::int64_t kStalledAfterLogonMs = 300000;

 private:
  enum class Call : std::uint8_t {
    idle,
    ringing,        // a caller waits for ATA
    connecting,     // dialing: TCP connection under way
    far_ringing,    // dialing: connected, the far end has not answered yet
    far_answering,  // dialing: the far end spoke; busy or answer?
    connected,
    door_setting_up,  // a door's caller sets up its call; the host sees nothing yet
    door_ringing,     // the door call is open and waits for ATA
    door_connected,
  };

  // What the modem does in one state of the call. The pump's side reads
  // the row of the current state; a new kind of call is a new row.
  struct CallRow {
    Call state;
    // The poll events the call's socket waits for; 0 leaves it out of poll().
    short (VirtualModem::*wants)() const;
    // Those of poll()'s findings that call on_ready; it gets them all.
    short ready;
    void (VirtualModem::*on_ready)(short revents, std::int64_t now);
    // When the state's time is up, -1 never; on_deadline once it is.
    std::int64_t (VirtualModem::*deadline)() const;
    void (VirtualModem::*on_deadline)(std::int64_t now);
    bool sends;     // our bytes for the far end go on the socket
    bool answered;  // the host's data passes; a hang-up says goodbye
  };
  static const CallRow kCallRows[];
  const CallRow& row() const { return kCallRows[static_cast<std::size_t>(call_)]; }

  // Not yet in a poll set.
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

  // A listening socket whose callers ring the line.
  struct Door {
    enum class Kind : std::uint8_t { line, ssh, web };
    int fd;
    std::size_t slot;  // its place in this turn's poll set
    Kind kind;
    DoorCharset charset;  // what its calls speak
  };

  VirtualModem(const VirtualModemOptions& options, Clock& clock, int listen_fd);

  void apply(AtOutput& out, std::int64_t now);
  void handle(const AtEvent& ev, std::int64_t now);
  void answer(std::int64_t now);
  void dial(std::string_view dial_string, std::int64_t now);
  bool connect_next(std::string* err);
  void end_call(std::string_view what, std::int64_t now);
  // The line ended the call (a dial that came to nothing, the far end
  // hanging up): the socket goes and the engine reports result.
  void call_lost(AtResult result, std::string_view what, std::int64_t now);
  void far_end_hung_up(std::int64_t now);
  void accept_callers(const Door& door, std::int64_t now);
  void accept_ssh_caller(const Door& door, int fd, const std::string& peer, std::int64_t now);
  void accept_web_caller(const Door& door, int fd, const std::string& peer, std::int64_t now);
  // A caller from an address the throttle refuses: told so and closed
  // before it costs anything more.
  bool refused_by_throttle(int fd, std::string_view door, const std::string& peer, std::int64_t now);
  // How long the throttle still refuses the caller's address (0: not); a
  // refusal is counted in the record.
  std::int64_t throttled_ms(std::string_view door, const std::string& peer, std::int64_t now);
  // A door call becomes the line's call, speaking what its door gives it.
  void take_door_call(std::unique_ptr<DoorCall> call, const std::string& peer, Call state,
                      const DoorCharset& charset, std::int64_t now);
  // The web requests that came to be calls ring the line, hear it is busy,
  // or are refused for their address.
  void calls_from_requests(std::int64_t now);
  void service_call(short revents, std::int64_t now);
  void note(std::string_view what);
  // The door of this listener's callers and of the modem's dials.
  std::string_view own_door() const { return options_.telnet ? "telnet" : "raw"; }
  // " charset=utf8": the answered line's word on what the call speaks.
  std::string charset_field() const;
  std::int32_t connect_speed() const;
  bool room_for_host_bytes() const;
  std::int64_t carrier_wait_ms() const;
  short revents_of(const std::vector<pollfd>& fds, int fd, std::size_t slot) const;

  // The rows' parts (virtual_modem_call.cpp).
  short wants_nothing() const;
  short wants_hang_up() const;
  short wants_connection() const;
  short wants_first_word() const;
  short wants_data() const;
  std::int64_t no_deadline() const;
  std::int64_t next_ring_ms() const;
  std::int64_t dial_gives_up_ms() const;
  std::int64_t next_far_ring_ms() const;
  std::int64_t answer_settled_ms() const;
  std::int64_t stall_due_ms() const;
  void line_stalled(std::int64_t now);
  void caller_left(short revents, std::int64_t now);
  void ring(std::int64_t now);
  void connect_done(short revents, std::int64_t now);
  void no_connection(std::int64_t now);
  void far_end_stirs(short revents, std::int64_t now);
  void far_ring_due(std::int64_t now);
  void far_end_busy(short revents, std::int64_t now);
  void far_end_answered(std::int64_t now);
  void far_end_ready(short revents, std::int64_t now);
  short wants_door() const;
  std::int64_t door_due_ms() const;
  std::int64_t door_ring_due_ms() const;
  std::int64_t door_data_due_ms() const;
  void door_setup_turn(short revents, std::int64_t now);
  void door_setup_due(std::int64_t now);
  void door_ringing_turn(short revents, std::int64_t now);
  void door_ring_due(std::int64_t now);
  void door_data_turn(short revents, std::int64_t now);
  void door_data_due(std::int64_t now);

  // The byte path.
  void to_far_end(const std::string& bytes);
  // Bytes for the caller's terminal through the door's own layer (telnet).
  void send_to_caller(const std::string& bytes);
  // The caller's bytes, through the call's character set, for the host.
  void from_caller(const std::uint8_t* p, std::size_t n, std::int64_t now);
  void begin_charset(const DoorCharset& door, std::int64_t now);
  void charset_turn(std::int64_t now);
  void note_charset_verdict();
  std::size_t peer_load() const { return to_peer_.size() + call_charset_held(charset_); }
  void read_far_end(std::int64_t now);
  void flush_far_end();
  void flush_door();
  // After a flush: whether the far end took any of what waits for it.
  void note_flush(bool progressed);
  void service_other_doors(const std::vector<pollfd>& fds, std::int64_t now);
  // Keeps a door call that no longer holds the line while it has something
  // to say.
  void linger_door(std::unique_ptr<DoorCall> call, std::int64_t now);
  // The other door calls that linger, the web requests not among them.
  std::size_t lingering_door_calls() const;
  // Web requests being read at once: a browser loads a page's files on
  // several connections, and opens some it never uses.
  static constexpr std::size_t kWebRequestRoom = 24;

  VirtualModemOptions options_;
  Clock& clock_;
  std::vector<Door> doors_;
  std::uint16_t listen_port_ = 0;
  std::uint16_t ssh_listen_port_ = 0;
  std::uint16_t web_listen_port_ = 0;
  CallRecord record_;
  LogonThrottle throttle_;
  TcpCloser closer_;

  AtModem modem_;
  bool dtr_ = false;
  std::int32_t port_speed_ = 2400;

  Call call_ = Call::idle;
  int fd_ = -1;
  std::string peer_;
  std::string door_;  // the door the call came by: "telnet", "raw", "ssh", "web"
  DoorCharset door_charset_;  // what the door gives its calls
  CallCharset charset_;       // the call's, from its answer to its end
  std::string charset_to_host_;    // what the caller sent, in the host's character set
  std::string charset_to_caller_;  // what the host sent, in the caller's
  bool incoming_ = false;
  std::int64_t call_start_ms_ = 0;  // first ring, or the dial
  std::int64_t far_event_ms_ = 0;   // last RINGING reported, or when the far end spoke
  std::int64_t rings_ = 0;          // rings reported for this caller
  std::int64_t stalled_since_ms_ = -1;  // since when the far end took none of our bytes; -1: it takes them
  bool logged_on_ = false;              // the host logged the caller on
  std::unique_ptr<TelnetEngine> telnet_;
  std::unique_ptr<DoorCall> door_call_;  // the call's, from its setup to its end
  // Door calls that do not hold the line: web requests being read, calls
  // told the line is busy, hung-up ones saying goodbye.
  struct OtherDoorCall {
    std::unique_ptr<DoorCall> call;
    std::size_t slot;
    bool noted = false;  // its refusal is in the record
    DoorCharset charset;  // a web request's, should it become the line's call
  };
  std::vector<OtherDoorCall> other_door_calls_;
  std::vector<TcpAddress> dial_addresses_;  // still to try, for a dial under way
  std::size_t dial_next_ = 0;

  ByteQueue to_host_;
  ByteQueue to_peer_;
  std::vector<std::uint8_t> read_buf_;
  AtOutput host_out_;  // what the engine made of the host's last write
  std::string wire_;   // what telnet puts on the wire: the host's data, or our answers to a read
  std::string telnet_in_;  // the caller's data out of the telnet layer
  bool fresh_for_host_ = false;
  bool host_refused_ = false;  // the last write() took less than offered
  bool peer_full_ = false;     // the last send left bytes: poll() says when there is room

  std::size_t call_slot_ = 0;
};
