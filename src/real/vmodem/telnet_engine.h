#pragma once
// The telnet side of the virtual modem, over libtelnet: bytes from the far end
// in, the caller's data for the host and our answers out; the host's data in,
// escaped telnet out. Binary data passes in runs between IACs both ways (the
// parser sees only what follows an IAC; the host's 0xFF is doubled here, as
// libtelnet would). It never touches a socket.
//
// The answering side offers ECHO and SGA and asks for BINARY both ways, as a
// host of this kind does for a telnet caller; the calling side asks for
// BINARY both ways and SGA. libtelnet's option table keeps per-option state,
// so a request that changes nothing gets no answer and what we do not support
// is declined. While the far end does not send BINARY, its Enter (CR, CR LF
// or CR NUL) reaches the host as one CR; in BINARY every byte passes as sent.
// The other way the same: network line ends until we may send BINARY, then
// every byte as the host wrote it (IAC doubled).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "real/vmodem/telnet_scan.h"

struct telnet_t;
union telnet_event_t;

enum class TelnetRole : std::uint8_t { answering, calling };

class TelnetEngine {
 public:
  explicit TelnetEngine(TelnetRole role);
  ~TelnetEngine();
  TelnetEngine(const TelnetEngine&) = delete;
  TelnetEngine& operator=(const TelnetEngine&) = delete;

  // Our opening negotiation.
  void start(std::string& to_peer);
  // What the far end sent.
  void receive(const std::uint8_t* p, std::size_t n, std::string& to_host, std::string& to_peer);
  // What the host sends to the far end. Until we may send BINARY, the
  // network's line ends: CR LF stays CR LF, a lone CR goes as CR NUL. A CR
  // that ends a write is held to see whether the next write begins with LF.
  void send(const std::uint8_t* p, std::size_t n, std::string& to_peer);
  // The pump's turn ended. A CR held since before the previous turn's end
  // goes as CR NUL: the host's next write comes in the turn after the one
  // that wrote the CR (a full transmit ring, a primed byte), or not at all.
  void end_of_turn(std::string& to_peer);
  // A held CR goes now, as CR NUL (the call ends).
  void flush(std::string& to_peer);
  // The owner gives us the next turn at once while this holds.
  bool holds_cr() const { return cr_held_ != CrHeld::no; }

  // The far end started compression or broke the protocol beyond repair:
  // the line counts as dropped and nothing more is taken from it.
  bool dropped() const { return dropped_; }
  bool peer_binary() const { return peer_binary_; }
  bool local_binary() const { return local_binary_; }

 private:
  static void on_event(telnet_t* t, telnet_event_t* ev, void* self);
  void event(telnet_event_t& ev);
  void data_from_peer(const char* p, std::size_t n);
  // Through the shadow scan and libtelnet.
  void parse(const std::uint8_t* p, std::size_t n);

  TelnetRole role_;
  telnet_t* t_ = nullptr;
  std::string* to_host_ = nullptr;
  std::string* to_peer_ = nullptr;
  TelnetScan scan_;
  std::vector<std::uint8_t> scanned_;
  bool dropped_ = false;
  bool peer_binary_ = false;
  bool local_binary_ = false;
  bool cr_pending_ = false;  // the last byte to the host was a CR of the far end
  enum class CrHeld : std::uint8_t { no, this_turn, since_last_turn };
  CrHeld cr_held_ = CrHeld::no;  // the host's last byte was a CR, not yet sent
};
