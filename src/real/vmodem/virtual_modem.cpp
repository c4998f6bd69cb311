#include "real/vmodem/virtual_modem.h"

#include <poll.h>

#include <algorithm>

#include "base/dos_text.h"
#include "base/record_fields.h"
#include "real/vmodem/ring_cadence.h"
#include "real/vmodem/tcp_socket.h"

VirtualModemOptions virtual_modem_options(const LineChoice& line) {
  VirtualModemOptions o;
  o.telnet = line.kind != LineKind::raw;
  o.listen_address = line.address;
  o.listen_port = line.port;
  return o;
}

bool apply_charset_option(std::string_view text, VirtualModemOptions* o, std::string* err) {
  // A door, where its setting lives and what detect keeps without an
  // answer. The listener is telnet or raw; the other's setting has no callers.
  DoorCharset ignored;
  struct DoorSetting {
    std::string_view name;
    DoorCharset* charset;
    bool default_utf8;
  };
  const DoorSetting doors[] = {
      {"telnet", o->telnet ? &o->charset : &ignored, false},
      {"raw", o->telnet ? &ignored : &o->charset, false},
      {"ssh", &o->ssh_charset, true},
      {"web", &o->web_charset, true},
  };
  const std::size_t eq = text.find('=');
  for (const DoorSetting& d : doors) {
    if (eq != std::string_view::npos && equal_folded(text.substr(0, eq), d.name) &&
        parse_door_charset(text.substr(eq + 1), d.default_utf8, d.charset))
      return true;
  }
  *err = "--charset '" + std::string(text) + "': expected DOOR=cp437, DOOR=utf8 or DOOR=detect, "
         "the door telnet, raw, ssh or web";
  return false;
}

std::unique_ptr<VirtualModem> VirtualModem::open(const VirtualModemOptions& options, Clock& clock,
                                                 std::string* err) {
  int fd = tcp_listen(options.listen_address, options.listen_port, err);
  if (fd < 0) return nullptr;
  std::unique_ptr<VirtualModem> m(new VirtualModem(options, clock, fd));
  if (options.ssh_door) {
    int ssh_fd = tcp_listen(options.ssh_address, options.ssh_port, err);
    if (ssh_fd < 0) return nullptr;
    m->doors_.push_back(Door{ssh_fd, kNoSlot, Door::Kind::ssh, options.ssh_charset});
    m->ssh_listen_port_ = tcp_local_port(ssh_fd);
  }
  if (options.web_door) {
    int web_fd = tcp_listen(options.web_address, options.web_port, err);
    if (web_fd < 0) return nullptr;
    m->doors_.push_back(Door{web_fd, kNoSlot, Door::Kind::web, options.web_charset});
    m->web_listen_port_ = tcp_local_port(web_fd);
  }
  if (!m->record_.open(options.call_record_path, err)) return nullptr;
  return m;
}

VirtualModem::VirtualModem(const VirtualModemOptions& options, Clock& clock, int listen_fd)
    : options_(options), clock_(clock) {
  doors_.push_back(Door{listen_fd, kNoSlot, Door::Kind::line, options.charset});
  listen_port_ = tcp_local_port(listen_fd);
  throttle_.settings = options.throttle;
  at_init(modem_);
}

VirtualModem::~VirtualModem() {
  if (row().answered) record_.call_dropped(clock_.local_time(), "host", clock_.monotonic_ms());
  record_.flush(clock_.local_time());
  if (!door_call_) tcp_close(fd_);  // a door call closes its own
  for (const Door& d : doors_) tcp_close(d.fd);
}

// The host's side.

std::size_t VirtualModem::read(std::uint8_t* buf, std::size_t max) { return to_host_.take(buf, max); }

std::size_t VirtualModem::write(const std::uint8_t* buf, std::size_t n) {
  std::int64_t now = clock_.monotonic_ms();
  std::size_t taken = 0;
  while (taken < n) {
    // Bytes the modem cannot hold stay in the host's transmit ring.
    std::size_t chunk = n - taken;
    const bool online = modem_.mode == AtMode::online;
    if (online) {
      if (peer_load() >= kPeerRoom) break;
      chunk = std::min(chunk, kPeerRoom - peer_load());
    }
    // Kept between writes: the run of data needs no allocation of its own.
    AtOutput& out = host_out_;
    out.clear();
    taken += at_from_host(modem_, buf + taken, chunk, now, out);
    // In command mode the modem takes all, as a modem does: what it says
    // back (echo, results) beyond the host's room is lost, as in a UART's
    // overrun. Were it to wait for room instead, the last bytes of a caller
    // gone while the host was writing would keep the host from ever
    // reading them.
    if (!online) out.to_host.resize(std::min(out.to_host.size(), kHostRoom - std::min(kHostRoom, to_host_.size())));
    apply(out, now);
  }
  host_refused_ = taken < n;
  return taken;
}

void VirtualModem::set_modem_control(bool dtr, bool /*rts*/) {
  if (dtr_ && !dtr) {
    AtOutput out;
    at_dtr_dropped(modem_, out);
    apply(out, clock_.monotonic_ms());
    record_.host_hung_up(clock_.local_time());
  }
  dtr_ = dtr;
}

bool VirtualModem::carrier_detect() { return at_carrier(modem_); }

bool VirtualModem::ring_indicator() {
  return (call_ == Call::ringing || call_ == Call::door_ringing) && ring_on(call_start_ms_, clock_.monotonic_ms());
}

void VirtualModem::set_speed(std::int32_t bits_per_second) {
  if (bits_per_second > 0) port_speed_ = bits_per_second;
}

std::int32_t VirtualModem::connect_speed() const {
  return options_.connect_speed > 0 ? options_.connect_speed : port_speed_;
}

std::int64_t VirtualModem::carrier_wait_ms() const {
  return std::max<std::int64_t>(1, modem_.p.s[kSCarrierWait]) * 1000;
}

// What the command engine asked for.

void VirtualModem::apply(AtOutput& out, std::int64_t now) {
  // Echo and results of the host's own commands come between turns: the
  // next turn hands them over at once.
  if (!out.to_host.empty()) fresh_for_host_ = true;
  to_host_.append(out.to_host);
  if (!out.to_peer.empty()) to_far_end(out.to_peer);
  for (const AtEvent& ev : out.events) handle(ev, now);
}

void VirtualModem::handle(const AtEvent& ev, std::int64_t now) {
  switch (ev.kind) {
    case AtEvent::Kind::answer:
      answer(now);
      break;
    case AtEvent::Kind::dial:
      dial(ev.dial.view(), now);
      break;
    case AtEvent::Kind::hang_up:
      // A setup the host has not seen is not its to end.
      if (call_ != Call::door_setting_up)
        end_call(row().answered ? "host"
               : incoming_    ? "refused" + record_field("rings", rings_)
                              : "dialed outcome=abandoned",
               now);
      record_.host_hung_up(clock_.local_time());
      break;
  }
}

// The pump's side.

void VirtualModem::add_poll_fds(std::vector<pollfd>* fds) {
  for (Door& d : doors_) {
    d.slot = fds->size();
    fds->push_back(pollfd{d.fd, POLLIN, 0});
  }
  call_slot_ = kNoSlot;
  if (fd_ >= 0) {
    const CallRow& r = row();
    short events = (this->*r.wants)();
    if (r.sends && !to_peer_.empty()) events |= POLLOUT;
    if (events) {
      call_slot_ = fds->size();
      fds->push_back(pollfd{fd_, events, 0});
    }
  }
  closer_.add_poll_fds(fds);
  for (OtherDoorCall& o : other_door_calls_) {
    o.slot = fds->size();
    fds->push_back(pollfd{o.call->fd(), o.call->poll_events(), 0});
  }
}

bool VirtualModem::room_for_host_bytes() const {
  return modem_.mode == AtMode::online ? peer_load() < kPeerRoom : to_host_.size() < kHostRoom;
}

std::int64_t VirtualModem::next_wakeup_ms() {
  if (fresh_for_host_ || !modem_.held_result.empty()) return 0;
  if (telnet_ && telnet_->holds_cr()) return 0;
  // The host's transmit ring waits for the room we refused it.
  if (host_refused_ && room_for_host_bytes()) return 0;
  std::int64_t at = -1;
  auto earliest = [&at](std::int64_t t) {
    if (t >= 0 && (at < 0 || t < at)) at = t;
  };
  earliest((this->*row().deadline)());
  earliest(at_next_wakeup_ms(modem_));
  earliest(closer_.next_wakeup_ms());
  earliest(record_.next_wakeup_ms());
  if (row().answered) earliest(call_charset_next_wakeup_ms(charset_));
  for (const OtherDoorCall& o : other_door_calls_) earliest(o.call->next_wakeup_ms());
  return at;
}

short VirtualModem::revents_of(const std::vector<pollfd>& fds, int fd, std::size_t slot) const {
  if (fd < 0) return 0;
  if (slot < fds.size() && fds[slot].fd == fd) return fds[slot].revents;
  for (const pollfd& p : fds)
    if (p.fd == fd) return p.revents;
  return 0;
}

void VirtualModem::service(const std::vector<pollfd>& fds, std::int64_t now) {
  std::size_t for_host = to_host_.size();
  fresh_for_host_ = false;
  // The host has had a turn since the carrier went: now the modem says so.
  // A call that ends during this turn is reported in the next one.
  if (!modem_.held_result.empty()) {
    AtOutput out;
    at_release_held(modem_, out);
    apply(out, now);
  }
  for (const Door& d : doors_)
    if (revents_of(fds, d.fd, d.slot) & POLLIN) accept_callers(d, now);
  service_call(revents_of(fds, fd_, call_slot_), now);
  if (row().answered) charset_turn(now);
  AtOutput out;
  at_tick(modem_, now, out);
  apply(out, now);
  closer_.service(fds, now);
  if (!other_door_calls_.empty()) service_other_doors(fds, now);
  if (std::int64_t due = record_.next_wakeup_ms(); due >= 0 && now >= due) record_.tick(clock_.local_time(), now);
  fresh_for_host_ = to_host_.size() > for_host;
}

// After the host's port had its turn: our answers and all the host wrote
// during the turn (a primed byte and the ring behind it) leave together.
void VirtualModem::after_turn() {
  if (telnet_ && telnet_->holds_cr()) {
    std::string wire;
    telnet_->end_of_turn(wire);
    to_peer_.append(wire);
  }
  flush_far_end();
  // Taken already (the port reads right after us): no turn needed for it.
  if (to_host_.empty()) fresh_for_host_ = false;
}

// What the host wrote since the last turn (a primed ACK, a block the port
// handed on) leaves before the pump waits: waiting first would only learn
// that the socket can take it. A CR telnet holds stays for the turn's end,
// and a socket that was full is left to poll(). Room this makes for the
// host shows in next_wakeup_ms(), asked after this.
bool VirtualModem::before_wait() {
  if (!peer_full_) flush_far_end();
  return false;
}

// The byte path.

void VirtualModem::to_far_end(const std::string& bytes) {
  if (!row().answered) return;
  if (call_charset_passes_to_caller(charset_)) {
    send_to_caller(bytes);
    return;
  }
  charset_to_caller_.clear();
  call_charset_to_caller(charset_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                         charset_to_caller_);
  send_to_caller(charset_to_caller_);
}

void VirtualModem::send_to_caller(const std::string& bytes) {
  if (bytes.empty()) return;
  if (telnet_) {
    wire_.clear();
    telnet_->send(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), wire_);
    to_peer_.append(wire_);
  } else {
    to_peer_.append(bytes);
  }
}

void VirtualModem::from_caller(const std::uint8_t* p, std::size_t n, std::int64_t now) {
  if (call_charset_passes_from_caller(charset_)) {
    to_host_.append(p, n);
    return;
  }
  charset_to_host_.clear();
  charset_to_caller_.clear();
  call_charset_from_caller(charset_, p, n, now, charset_to_host_, charset_to_caller_);
  to_host_.append(charset_to_host_);
  send_to_caller(charset_to_caller_);
  note_charset_verdict();
}

// The call's character set begins with its answer: a terminal to be asked
// is asked now, on the caller's fresh line, and the host's first text (the
// welcome, the logon prompt) waits for the answer, at most the probe's
// time-out. Asked before the ring, the question would need every door's
// own set-up state (telnet's negotiation, SSH's channel) to run before the
// host has answered; here it is the one byte path of every door, and the
// host's text never waits longer than it would for a slow line. Its first
// second is the logon's quiet wait for the modem's chatter anyway.
void VirtualModem::begin_charset(const DoorCharset& door, std::int64_t now) {
  charset_to_caller_.clear();
  call_charset_begin(charset_, door, now, charset_to_caller_);
  send_to_caller(charset_to_caller_);
}

void VirtualModem::charset_turn(std::int64_t now) {
  const std::int64_t due = call_charset_next_wakeup_ms(charset_);
  if (due < 0 || now < due) return;
  charset_to_host_.clear();
  charset_to_caller_.clear();
  call_charset_tick(charset_, now, charset_to_host_, charset_to_caller_);
  to_host_.append(charset_to_host_);
  send_to_caller(charset_to_caller_);
  note_charset_verdict();
}

void VirtualModem::note_charset_verdict() {
  const std::string verdict = call_charset_take_verdict(charset_);
  if (!verdict.empty()) note(verdict);
}

// From the next byte the host writes: what the host wrote before has been
// translated already, and what the caller sent before is the host's as it
// was translated.
void VirtualModem::set_transparent(bool on) {
  if (!row().answered) return;
  charset_to_host_.clear();
  charset_to_caller_.clear();
  call_charset_set_transparent(charset_, on, clock_.monotonic_ms(), charset_to_host_, charset_to_caller_);
  // Between turns, as the host's own commands: the next turn hands them over.
  if (!charset_to_host_.empty()) fresh_for_host_ = true;
  to_host_.append(charset_to_host_);
  send_to_caller(charset_to_caller_);
  note_charset_verdict();
}

void VirtualModem::read_far_end(std::int64_t now) {
  std::size_t room = kHostRoom - std::min(kHostRoom, to_host_.size());
  if (room == 0) return;
  read_buf_.resize(room);
  TcpReceived got = tcp_recv(fd_, read_buf_.data(), room);
  if (got.what == TcpReceived::What::nothing_waits) return;
  if (got.what == TcpReceived::What::gone) {
    far_end_hung_up(now);
    return;
  }
  if (!telnet_) {
    from_caller(read_buf_.data(), got.n, now);
    return;
  }
  // Kept between reads: a block needs no allocation of its own.
  telnet_in_.clear();
  wire_.clear();
  telnet_->receive(read_buf_.data(), got.n, telnet_in_, wire_);
  to_peer_.append(wire_);
  from_caller(reinterpret_cast<const std::uint8_t*>(telnet_in_.data()), telnet_in_.size(), now);
  if (telnet_->dropped()) call_lost(AtResult::no_carrier, "line", now);
}

void VirtualModem::flush_far_end() {
  peer_full_ = false;
  if (door_call_) {
    flush_door();
    return;
  }
  if (fd_ < 0 || !row().sends) return;
  ssize_t n = 0;
  // One write for all that is pending.
  if (!to_peer_.empty()) n = tcp_send(fd_, to_peer_.data(), to_peer_.size());
  if (n > 0) to_peer_.consume(static_cast<std::size_t>(n));
  peer_full_ = !to_peer_.empty();
  note_flush(n > 0);
}

void VirtualModem::note_flush(bool progressed) {
  if (to_peer_.empty()) stalled_since_ms_ = -1;
  else if (progressed || stalled_since_ms_ < 0) stalled_since_ms_ = clock_.monotonic_ms();
}

VirtualModem::Holdings VirtualModem::holdings() const {
  Holdings h;
  h.to_host = to_host_.size();
  h.to_peer = to_peer_.size();
  h.buffer_capacity = to_host_.capacity() + to_peer_.capacity() + read_buf_.capacity() +
                      host_out_.to_host.capacity() + host_out_.to_peer.capacity() + wire_.capacity() +
                      telnet_in_.capacity() + charset_to_host_.capacity() + charset_to_caller_.capacity() +
                      charset_.held_for_caller.capacity() + charset_.scratch.capacity();
  h.lingering = closer_.lingering() + other_door_calls_.size();
  h.call = call_ != Call::idle;
  return h;
}

// The door call takes what its room allows of the host's bytes; what it
// refused waits here, and poll() on its socket says when it drains.
void VirtualModem::flush_door() {
  std::size_t taken = 0;
  if (row().answered && !to_peer_.empty()) taken = door_call_->write(to_peer_.data(), to_peer_.size());
  to_peer_.consume(taken);
  door_call_->flush();
  peer_full_ = !to_peer_.empty();
  note_flush(taken > 0);
}

void VirtualModem::linger_door(std::unique_ptr<DoorCall> call, std::int64_t now) {
  if (call->stage() == DoorCall::Stage::ended) return;
  // As many as the telnet door lets linger; past them a caller is simply cut off.
  if (lingering_door_calls() >= TcpCloser::kMaxLingering) return;
  call->service(0, now);
  call->flush();
  if (call->stage() != DoorCall::Stage::ended) other_door_calls_.push_back(OtherDoorCall{std::move(call), kNoSlot, false, {}});
}

std::size_t VirtualModem::lingering_door_calls() const {
  auto lingers = [](const OtherDoorCall& o) {
    return !(o.call->door() == "web" && o.call->stage() == DoorCall::Stage::setting_up);
  };
  return static_cast<std::size_t>(std::count_if(other_door_calls_.begin(), other_door_calls_.end(), lingers));
}

void VirtualModem::service_other_doors(const std::vector<pollfd>& fds, std::int64_t now) {
  for (OtherDoorCall& o : other_door_calls_) {
    short revents = revents_of(fds, o.call->fd(), o.slot);
    std::int64_t due = o.call->next_wakeup_ms();
    if (revents || (due >= 0 && now >= due)) o.call->service(revents, now);
    o.call->flush();
    if (!o.noted && o.call->refused_call()) {
      record_.note(clock_.local_time(), o.call->door(), o.call->caller_address(),
                   "unopened" + record_field("reason", o.call->end_reason()));
      o.noted = true;
    }
  }
  calls_from_requests(now);
  std::erase_if(other_door_calls_, [](const OtherDoorCall& o) { return o.call->stage() == DoorCall::Stage::ended; });
}
