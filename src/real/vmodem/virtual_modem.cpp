#include "real/vmodem/virtual_modem.h"

#include <poll.h>

#include <algorithm>
#include <cstring>

#include "base/record_fields.h"
#include "real/vmodem/ring_cadence.h"
#include "real/vmodem/tcp_socket.h"

namespace {

constexpr short kGone = POLLRDHUP | POLLHUP | POLLERR;
constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
constexpr int kAcceptsPerTurn = 16;

std::string rings_field(std::int64_t rings) { return record_field("rings", rings); }

}  // namespace

VirtualModemOptions virtual_modem_options(const LineChoice& line) {
  VirtualModemOptions o;
  o.telnet = line.kind != LineKind::raw;
  o.listen_address = line.address;
  o.listen_port = line.port;
  return o;
}

std::unique_ptr<VirtualModem> VirtualModem::open(const VirtualModemOptions& options, Clock& clock,
                                                 std::string* err) {
  int fd = tcp_listen(options.listen_address, options.listen_port, err);
  if (fd < 0) return nullptr;
  std::unique_ptr<VirtualModem> m(new VirtualModem(options, clock, fd));
  if (!m->record_.open(options.call_record_path, err)) return nullptr;
  return m;
}

VirtualModem::VirtualModem(const VirtualModemOptions& options, Clock& clock, int listen_fd)
    : options_(options), clock_(clock), listen_fd_(listen_fd) {
  listen_port_ = tcp_local_port(listen_fd);
  at_init(modem_);
}

VirtualModem::~VirtualModem() {
  if (call_ == Call::connected) record_.call_dropped(clock_.local_time(), "host", clock_.monotonic_ms());
  record_.flush(clock_.local_time());
  tcp_close(fd_);
  tcp_close(listen_fd_);
}

// The host's side.

std::size_t VirtualModem::read(std::uint8_t* buf, std::size_t max) { return to_host_.take(buf, max); }

std::size_t VirtualModem::write(const std::uint8_t* buf, std::size_t n) {
  std::int64_t now = clock_.monotonic_ms();
  std::size_t taken = 0;
  while (taken < n) {
    // Bytes the modem cannot hold stay in the host's transmit ring.
    std::size_t chunk = n - taken;
    if (modem_.mode == AtMode::online) {
      if (to_peer_.size() >= kPeerRoom) break;
      chunk = std::min(chunk, kPeerRoom - to_peer_.size());
    } else {
      if (to_host_.size() >= kHostRoom) break;
      chunk = std::min(chunk, kHostRoom - to_host_.size());
    }
    // Kept between writes: the run of data needs no allocation of its own.
    AtOutput& out = host_out_;
    out.clear();
    taken += at_from_host(modem_, buf + taken, chunk, now, out);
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
  return call_ == Call::ringing && ring_on(call_start_ms_, clock_.monotonic_ms());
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
      end_call(call_ == Call::connected ? "host"
               : incoming_             ? "refused" + rings_field(rings_)
                                       : "dialed outcome=abandoned",
               now);
      record_.host_hung_up(clock_.local_time());
      break;
  }
}

void VirtualModem::to_far_end(const std::string& bytes) {
  if (call_ != Call::connected) return;
  if (telnet_) {
    wire_.clear();
    telnet_->send(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), wire_);
    to_peer_.append(wire_);
  } else {
    to_peer_.append(bytes);
  }
}

void VirtualModem::answer(std::int64_t now) {
  AtOutput out;
  if (call_ != Call::ringing) {
    at_call_ended(modem_, AtResult::no_carrier, out);
    apply(out, now);
    return;
  }
  note("answered" + rings_field(rings_));
  record_.call_begins(clock_.local_time(), door_, peer_, now);
  if (options_.telnet) {
    telnet_ = std::make_unique<TelnetEngine>(TelnetRole::answering);
    std::string wire;
    telnet_->start(wire);
    to_peer_.append(wire);
  }
  call_ = Call::connected;
  at_connected(modem_, connect_speed(), now, out);
  apply(out, now);
}

void VirtualModem::dial(std::string_view dial_string, std::int64_t now) {
  if (call_ != Call::idle) {  // a caller is ringing: the line is in use
    AtOutput out;
    at_call_ended(modem_, AtResult::no_carrier, out);
    apply(out, now);
    return;
  }
  std::string err = "no host:port in the dial string";
  peer_ = std::string(dial_string);
  dial_addresses_.clear();
  dial_next_ = 0;
  for (const DialTarget& t : dial_candidates(dial_string, options_.phone_book)) {
    if (tcp_resolve(t, &dial_addresses_, &err)) {
      peer_ = format_host_port(t);
      break;
    }
  }
  incoming_ = false;
  door_ = own_door();
  call_ = Call::connecting;
  call_start_ms_ = now;
  if (!connect_next(&err)) call_failed(AtResult::no_carrier, "dialed outcome=failed" + record_field("error", err), now);
}

// Starts a connection to the next address of the dial; false when none is left.
bool VirtualModem::connect_next(std::string* err) {
  while (dial_next_ < dial_addresses_.size()) {
    fd_ = tcp_connect(dial_addresses_[dial_next_++], err);
    if (fd_ >= 0) return true;
  }
  return false;
}

// Ends the call's socket. An answered call says goodbye properly (what is
// still to send goes out first), and `what` says who hung up, for the
// record's hang-up line; anything else is simply closed, and `what` is its
// line of the record.
void VirtualModem::end_call(std::string_view what, std::int64_t now) {
  if (call_ == Call::idle) return;
  if (call_ == Call::connected) {
    if (telnet_) {
      std::string wire;
      telnet_->flush(wire);
      to_peer_.append(wire);
    }
    closer_.hand_over(fd_, std::move(to_peer_), now);
    record_.call_dropped(clock_.local_time(), what, now);
  } else {
    tcp_close(fd_);
    note(what);
  }
  fd_ = -1;
  to_peer_.clear();
  telnet_.reset();
  call_ = Call::idle;
  incoming_ = false;
}

void VirtualModem::call_failed(AtResult result, std::string_view what, std::int64_t now) {
  end_call(what, now);
  AtOutput out;
  at_call_ended(modem_, result, out);
  apply(out, now);
}

void VirtualModem::far_end_gone(std::string_view what, std::int64_t now) {
  end_call(what, now);
  AtOutput out;
  at_call_ended(modem_, AtResult::no_carrier, out);
  apply(out, now);
}

void VirtualModem::connected(std::int64_t now) {
  call_ = Call::connected;
  note("dialed outcome=connected");
  record_.call_begins(clock_.local_time(), door_, peer_, now);
  AtOutput out;
  at_connected(modem_, connect_speed(), now, out);
  apply(out, now);
}

void VirtualModem::note(std::string_view what) { record_.note(clock_.local_time(), door_, peer_, what); }

void VirtualModem::record(std::string_view event) { record_.call_event(clock_.local_time(), event); }

void VirtualModem::record_end(std::string_view reason) { record_.call_reason(clock_.local_time(), reason); }

// The pump's side.

void VirtualModem::add_poll_fds(std::vector<pollfd>* fds) {
  listen_slot_ = fds->size();
  fds->push_back(pollfd{listen_fd_, POLLIN, 0});
  call_slot_ = kNoSlot;
  if (fd_ >= 0) {
    short events = 0;
    switch (call_) {
      case Call::ringing:
        events = POLLRDHUP;  // the caller's bytes wait in the kernel until the answer
        break;
      case Call::connecting:
        events = POLLOUT;
        break;
      case Call::far_ringing:
        events = POLLIN | POLLRDHUP;
        break;
      case Call::far_answering:
        events = POLLRDHUP;
        break;
      case Call::connected:
        if (modem_.mode != AtMode::online) events = POLLRDHUP;
        else if (to_host_.size() < kHostRoom) events = POLLIN | POLLRDHUP;
        break;
      case Call::idle:
        break;
    }
    if (!to_peer_.empty() && call_ != Call::connecting) events |= POLLOUT;
    if (events) {
      call_slot_ = fds->size();
      fds->push_back(pollfd{fd_, events, 0});
    }
  }
  closer_.add_poll_fds(fds);
}

bool VirtualModem::room_for_host_bytes() const {
  return modem_.mode == AtMode::online ? to_peer_.size() < kPeerRoom : to_host_.size() < kHostRoom;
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
  switch (call_) {
    case Call::ringing:
      earliest(call_start_ms_ + rings_ * kRingPeriodMs);
      break;
    case Call::connecting:
      earliest(call_start_ms_ + carrier_wait_ms());
      break;
    case Call::far_ringing:
      earliest(call_start_ms_ + carrier_wait_ms());
      earliest(far_event_ms_ + kRingPeriodMs);
      break;
    case Call::far_answering:
      earliest(far_event_ms_ + kAnswerSettleMs);
      break;
    default:
      break;
  }
  earliest(at_next_wakeup_ms(modem_));
  earliest(closer_.next_wakeup_ms());
  earliest(record_.next_wakeup_ms());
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
  if (revents_of(fds, listen_fd_, listen_slot_) & POLLIN) accept_callers(now);
  service_call(revents_of(fds, fd_, call_slot_), now);
  AtOutput out;
  at_tick(modem_, now, out);
  apply(out, now);
  closer_.service(fds, now);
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

void VirtualModem::accept_callers(std::int64_t now) {
  for (int i = 0; i < kAcceptsPerTurn; ++i) {
    std::string peer;
    int fd = tcp_accept(listen_fd_, &peer);
    if (fd < 0) return;
    if (call_ == Call::idle) {
      call_ = Call::ringing;
      fd_ = fd;
      peer_ = peer;
      door_ = own_door();
      incoming_ = true;
      call_start_ms_ = now;
      rings_ = 0;
      continue;
    }
    ByteQueue notice;
    notice.append(options_.busy_text);
    closer_.hand_over(fd, std::move(notice), now);
    record_.busy(clock_.local_time(), now, own_door(), peer);
  }
}

void VirtualModem::service_call(short revents, std::int64_t now) {
  switch (call_) {
    case Call::idle:
      return;
    case Call::ringing:
      if (revents & kGone) {
        at_rings_stopped(modem_);
        end_call("abandoned" + rings_field(rings_), now);
        return;
      }
      if (rings_ < rings_begun(call_start_ms_, now)) {
        // One RING per turn, however long the host left us: a stalled host
        // should not find a burst of them.
        rings_ = rings_begun(call_start_ms_, now);
        AtOutput out;
        at_ring(modem_, out);
        apply(out, now);
      }
      return;
    case Call::connecting:
      if (revents & (POLLOUT | POLLERR | POLLHUP)) {
        int e = tcp_connect_error(fd_);
        std::string err;
        if (e != 0) {
          tcp_close(fd_);
          fd_ = -1;
          if (!connect_next(&err))
            call_failed(AtResult::no_carrier,
                        "dialed" + record_field("outcome", "no carrier") + record_field("error", std::strerror(e)),
                        now);
        } else {
          // Connected is not answered: the far end rings until it speaks
          // (telnet's negotiation, or a raw host's greeting), and a busy
          // one speaks and leaves.
          if (options_.telnet) {
            telnet_ = std::make_unique<TelnetEngine>(TelnetRole::calling);
            std::string wire;
            telnet_->start(wire);
            to_peer_.append(wire);
          }
          call_ = Call::far_ringing;
          far_event_ms_ = now;
          AtOutput out;
          at_far_end_ringing(modem_, out);
          apply(out, now);
        }
      } else if (now - call_start_ms_ >= carrier_wait_ms()) {
        call_failed(AtResult::no_carrier,
                    "dialed" + record_field("outcome", "no carrier") + record_field("error", "no connection"), now);
      }
      return;
    case Call::far_ringing:
      if (revents & kGone) {
        call_failed(AtResult::busy, "dialed outcome=busy", now);
      } else if (revents & POLLIN) {
        call_ = Call::far_answering;
        far_event_ms_ = now;
      } else if (now - call_start_ms_ >= carrier_wait_ms()) {
        call_failed(AtResult::no_answer, "dialed" + record_field("outcome", "no answer"), now);
      } else if (now - far_event_ms_ >= kRingPeriodMs) {
        far_event_ms_ = now;
        AtOutput out;
        at_far_end_ringing(modem_, out);
        apply(out, now);
      }
      return;
    case Call::far_answering:
      if (revents & kGone) {
        call_failed(AtResult::busy, "dialed outcome=busy", now);
      } else if (now - far_event_ms_ >= kAnswerSettleMs) {
        connected(now);
      }
      return;
    case Call::connected:
      if (modem_.mode == AtMode::online) {
        if (revents & (POLLIN | kGone)) read_far_end(now);
      } else if (revents & kGone) {
        far_end_gone(incoming_ ? "caller" : "far", now);
      }
      return;
  }
}

void VirtualModem::read_far_end(std::int64_t now) {
  std::size_t room = kHostRoom - std::min(kHostRoom, to_host_.size());
  if (room == 0) return;
  read_buf_.resize(room);
  ssize_t n = tcp_recv(fd_, read_buf_.data(), room);
  if (n == -2) return;
  if (n <= 0) {
    far_end_gone(incoming_ ? "caller" : "far", now);
    return;
  }
  if (!telnet_) {
    to_host_.append(read_buf_.data(), static_cast<std::size_t>(n));
    return;
  }
  // Kept between reads: a block needs no allocation of its own.
  telnet_in_.clear();
  wire_.clear();
  telnet_->receive(read_buf_.data(), static_cast<std::size_t>(n), telnet_in_, wire_);
  to_host_.append(telnet_in_);
  to_peer_.append(wire_);
  if (telnet_->dropped()) far_end_gone("line", now);
}

void VirtualModem::flush_far_end() {
  peer_full_ = false;
  if (fd_ < 0 || to_peer_.empty() || call_ == Call::connecting || call_ == Call::ringing) return;
  // One write for all that is pending.
  ssize_t n = tcp_send(fd_, to_peer_.data(), to_peer_.size());
  if (n > 0) to_peer_.consume(static_cast<std::size_t>(n));
  peer_full_ = !to_peer_.empty();
}

VirtualModem::Holdings VirtualModem::holdings() const {
  Holdings h;
  h.to_host = to_host_.size();
  h.to_peer = to_peer_.size();
  h.buffer_capacity = to_host_.capacity() + to_peer_.capacity() + read_buf_.capacity() +
                      host_out_.to_host.capacity() + host_out_.to_peer.capacity() + wire_.capacity() +
                      telnet_in_.capacity();
  h.lingering = closer_.lingering();
  h.call = call_ != Call::idle;
  return h;
}
