#pragma once
// A call at one of the modem's doors that is more than a socket (SSH, the
// browser's WebSocket): an engine the modem accepts the TCP connection
// for and then turns in its own pump turn. The call sets itself up unseen
// by the host (bounded by its setup limit), is open (it rings, and once
// answered its bytes are the line's), and closes: the host's last bytes
// leave, then it lingers for the caller's goodbye. A call told the line
// is busy tells the caller in its door's terms and closes.
//
// The owner polls fd() for poll_events(), gives the call a turn with what
// poll() found and when next_wakeup_ms() is due, calls flush() as its turn
// ends, and destroys it once stage() is ended.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class DoorCall {
 public:
  enum class Stage : std::uint8_t {
    setting_up,  // unseen by the host
    open,        // the caller is on the line: it rings, then its bytes pass
    closing,     // the last words leave, then the caller's close is awaited
    ended,       // nothing is left of it: the owner destroys the call
  };

  virtual ~DoorCall() = default;

  // -1 once ended.
  virtual int fd() const = 0;
  virtual short poll_events() const = 0;
  // When the call needs a turn though its descriptor is quiet; -1: never.
  virtual std::int64_t next_wakeup_ms() const = 0;
  // A turn: the set-up's next step, or the data's.
  virtual void service(short revents, std::int64_t now) = 0;
  // The host's bytes go to the caller as far as the door allows.
  virtual void flush() = 0;
  virtual Stage stage() const = 0;

  // The caller's bytes.
  virtual std::size_t read(std::uint8_t* buf, std::size_t max) = 0;
  virtual std::size_t held_for_host() const = 0;
  // The host's bytes for the caller, while open; takes what fits.
  virtual std::size_t write(const std::uint8_t* p, std::size_t n) = 0;
  // The line is held: the caller hears `text` once its call is open, then
  // the call closes.
  virtual void busy(std::string_view text, std::int64_t now) = 0;
  // The caller's address is refused (the logon throttle): it hears `text`,
  // then the call closes. A door that refuses on the bare socket, before
  // its call exists, never gets here; to the others it is busy's way.
  virtual void refuse(std::string_view text, std::int64_t now) { busy(text, now); }
  // The host hangs up: what it wrote still goes, then the call closes.
  virtual void hang_up(std::int64_t now) = 0;

  // The door's name in the record of calls.
  virtual std::string_view door() const = 0;
  // The caller's address for the record, when the door knows better than
  // the socket's peer (a proxy's forwarded address); empty otherwise.
  virtual std::string caller_address() const { return ""; }
  // The record's fields of an answered call beyond the rings (" user=...").
  virtual std::string answered_fields() const { return ""; }
  // Why the call ended, in a few words for the record.
  virtual const std::string& end_reason() const = 0;
  // The caller asked for a call and the door refused it before it opened
  // (end_reason says why): the record keeps it. A request for anything
  // else (a page) is not the record's.
  virtual bool refused_call() const { return false; }
};
