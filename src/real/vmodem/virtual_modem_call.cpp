// The virtual modem's call: how one begins (a caller rings, the host
// dials), what each state waits for and does when it comes, and how a call
// ends. The pump's side reads the state's row of kCallRows.

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/record_fields.h"
#include "real/vmodem/ring_cadence.h"
#include "real/vmodem/tcp_socket.h"
#include "real/vmodem/virtual_modem.h"

namespace {

constexpr short kGone = POLLRDHUP | POLLHUP | POLLERR;
constexpr short kBytesOrGone = POLLIN | kGone;
constexpr short kConnectOutcome = POLLOUT | POLLERR | POLLHUP;
constexpr short kDoorTurn = POLLIN | POLLOUT | kGone;
constexpr int kAcceptsPerTurn = 16;

std::string rings_field(std::int64_t rings) { return record_field("rings", rings); }

}  // namespace

using VM = VirtualModem;

// One row a state, in the order of Call: what the call's socket waits
// for, which of poll()'s findings wake the state and what it then does;
// the state's deadline and what follows it; whether our bytes go to the
// far end, and whether the call is answered. A door call's bytes go through
// its engine (flush_door), never straight on the socket; one set of rows
// serves every door's calls (SSH, the browser's).
constexpr VM::CallRow VM::kCallRows[] = {
    {Call::idle,          &VM::wants_nothing,     0,               nullptr,
                          &VM::no_deadline,       nullptr,                false, false},
    {Call::ringing,       &VM::wants_hang_up,     kGone,           &VM::caller_left,
                          &VM::next_ring_ms,      &VM::ring,              false, false},
    {Call::connecting,    &VM::wants_connection,  kConnectOutcome, &VM::connect_done,
                          &VM::dial_gives_up_ms,  &VM::no_connection,     false, false},
    {Call::far_ringing,   &VM::wants_first_word,  kBytesOrGone,    &VM::far_end_stirs,
                          &VM::next_far_ring_ms,  &VM::far_ring_due,      true,  false},
    {Call::far_answering, &VM::wants_hang_up,     kGone,           &VM::far_end_busy,
                          &VM::answer_settled_ms, &VM::far_end_answered,  true,  false},
    {Call::connected,     &VM::wants_data,        kBytesOrGone,    &VM::far_end_ready,
                          &VM::stall_due_ms,      &VM::line_stalled,      true,  true},
    {Call::door_setting_up, &VM::wants_door,      kDoorTurn,       &VM::door_setup_turn,
                          &VM::door_due_ms,       &VM::door_setup_due,    false, false},
    {Call::door_ringing,  &VM::wants_door,        kDoorTurn,       &VM::door_ringing_turn,
                          &VM::door_ring_due_ms,  &VM::door_ring_due,     false, false},
    {Call::door_connected, &VM::wants_door,       kDoorTurn,       &VM::door_data_turn,
                          &VM::door_data_due_ms,  &VM::door_data_due,     false, true},
};

// Runs the state's row: what poll() found first, then its time.
void VirtualModem::service_call(short revents, std::int64_t now) {
  static_assert(
      [] {
        for (std::size_t i = 0; i < std::size(kCallRows); ++i)
          if (static_cast<std::size_t>(kCallRows[i].state) != i) return false;
        return std::size(kCallRows) == static_cast<std::size_t>(Call::door_connected) + 1;
      }(),
      "row i is the row of state i, one for each state");
  const CallRow& r = row();
  if (revents & r.ready) {
    (this->*r.on_ready)(revents, now);
    return;
  }
  std::int64_t due = (this->*r.deadline)();
  if (due >= 0 && now >= due) (this->*r.on_deadline)(now);
}

// How calls begin.

void VirtualModem::accept_callers(const Door& door, std::int64_t now) {
  for (int i = 0; i < kAcceptsPerTurn; ++i) {
    std::string peer;
    int fd = tcp_accept(door.fd, &peer);
    if (fd < 0) return;
    if (door.kind == Door::Kind::web) {
      // Its caller's address is known once its request is read (a proxy's
      // forwarded one): the throttle asks then (calls_from_requests).
      accept_web_caller(door, fd, peer, now);
      continue;
    }
    if (refused_by_throttle(fd, door.kind == Door::Kind::ssh ? "ssh" : own_door(), peer, now)) continue;
    if (door.kind == Door::Kind::ssh) {
      accept_ssh_caller(door, fd, peer, now);
      continue;
    }
    if (call_ == Call::idle) {
      call_ = Call::ringing;
      fd_ = fd;
      peer_ = peer;
      door_ = own_door();
      door_charset_ = door.charset;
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

// Before any cryptography or telnet: the text goes on the bare socket
// (before an SSH server's version line, where the protocol allows lines of
// text), then the socket closes.
bool VirtualModem::refused_by_throttle(int fd, std::string_view door, const std::string& peer, std::int64_t now) {
  const std::int64_t refused_ms = throttled_ms(door, peer, now);
  if (refused_ms == 0) return false;
  ByteQueue notice;
  notice.append(throttle_refusal_text(refused_ms));
  closer_.hand_over(fd, std::move(notice), now);
  return true;
}

std::int64_t VirtualModem::throttled_ms(std::string_view door, const std::string& peer, std::int64_t now) {
  const std::int64_t refused_ms = throttle_refused_ms(throttle_, caller_address(peer), now);
  if (refused_ms > 0) record_.throttled(clock_.local_time(), now, door, peer);
  return refused_ms;
}

// The SSH caller's call sets up unseen; a caller while the line is held
// hears the busy text once its call opens.
void VirtualModem::accept_ssh_caller(const Door& door, int fd, const std::string& peer, std::int64_t now) {
  DoorCallSetup o;
  o.setup_limit_ms = options_.ssh_setup_limit_ms;
  const bool busy = call_ != Call::idle;
  if (busy) o.busy_text = options_.busy_text;
  std::string err;
  std::unique_ptr<DoorCall> call = options_.ssh_door->answer(fd, peer, o, now, &err);
  if (!call) {
    record_.note(clock_.local_time(), "ssh", peer, "failed" + record_field("error", err));
    return;
  }
  if (busy) {
    record_.busy(clock_.local_time(), now, "ssh", peer);
    linger_door(std::move(call), now);
    return;
  }
  take_door_call(std::move(call), peer, Call::door_setting_up, door.charset, now);
}

// A web connection holds nothing of the line until its request makes it a
// call (calls_from_requests).
void VirtualModem::accept_web_caller(const Door& door, int fd, const std::string& peer, std::int64_t now) {
  const std::size_t requests = other_door_calls_.size() - lingering_door_calls();
  if (requests >= kWebRequestRoom) {
    tcp_close(fd);
    return;
  }
  std::string err;
  std::unique_ptr<DoorCall> call = options_.web_door->answer(fd, peer, DoorCallSetup{}, now, &err);
  if (!call) return;
  call->service(0, now);
  other_door_calls_.push_back(OtherDoorCall{std::move(call), kNoSlot, false, door.charset});
}

// A refused address hears the throttle's text as the other doors' callers
// do, in a frame of its call; the record counts it with theirs.
void VirtualModem::calls_from_requests(std::int64_t now) {
  for (OtherDoorCall& o : other_door_calls_) {
    if (o.call->stage() != DoorCall::Stage::open) continue;
    const std::string address = o.call->caller_address();
    const std::string_view door = o.call->door();
    if (const std::int64_t refused_ms = throttled_ms(door, address, now); refused_ms > 0) {
      o.call->refuse(throttle_refusal_text(refused_ms), now);
    } else if (call_ != Call::idle) {
      record_.busy(clock_.local_time(), now, door, address);
      o.call->busy(options_.busy_text, now);
    } else {
      take_door_call(std::move(o.call), address, Call::door_ringing, o.charset, now);
      continue;
    }
    o.call->flush();
  }
  std::erase_if(other_door_calls_, [](const OtherDoorCall& o) { return !o.call; });
}

void VirtualModem::take_door_call(std::unique_ptr<DoorCall> call, const std::string& peer, Call state,
                                  const DoorCharset& charset, std::int64_t now) {
  door_call_ = std::move(call);
  fd_ = door_call_->fd();
  call_ = state;
  peer_ = peer;
  door_ = std::string(door_call_->door());
  door_charset_ = charset;
  incoming_ = true;
  call_start_ms_ = now;
  rings_ = 0;
}

void VirtualModem::answer(std::int64_t now) {
  AtOutput out;
  if (call_ == Call::door_ringing) {
    note("answered" + rings_field(rings_) + door_call_->answered_fields() + charset_field());
    record_.call_begins(clock_.local_time(), door_, peer_, now);
    call_ = Call::door_connected;
    begin_charset(door_charset_, now);
    at_connected(modem_, connect_speed(), now, out);
    apply(out, now);
    return;
  }
  if (call_ != Call::ringing) {
    at_call_ended(modem_, AtResult::no_carrier, out);
    apply(out, now);
    return;
  }
  note("answered" + rings_field(rings_) + charset_field());
  record_.call_begins(clock_.local_time(), door_, peer_, now);
  if (options_.telnet) {
    telnet_ = std::make_unique<TelnetEngine>(TelnetRole::answering);
    std::string wire;
    telnet_->start(wire);
    to_peer_.append(wire);
  }
  call_ = Call::connected;
  begin_charset(door_charset_, now);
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
  // Another host of this kind: code page 437 as it is, both ways.
  door_charset_ = DoorCharset{};
  call_ = Call::connecting;
  call_start_ms_ = now;
  if (!connect_next(&err)) call_lost(AtResult::no_carrier, "dialed outcome=failed" + record_field("error", err), now);
}

// Starts a connection to the next address of the dial; false when none is left.
bool VirtualModem::connect_next(std::string* err) {
  while (dial_next_ < dial_addresses_.size()) {
    fd_ = tcp_connect(dial_addresses_[dial_next_++], err);
    if (fd_ >= 0) return true;
  }
  return false;
}

// The rows' parts.

short VirtualModem::wants_nothing() const { return 0; }

// Only the far end leaving: what it sends waits in the kernel (a caller's
// bytes until the answer, a far end's while it settles).
short VirtualModem::wants_hang_up() const { return POLLRDHUP; }

short VirtualModem::wants_connection() const { return POLLOUT; }

// The far end's first bytes are its answer (its telnet negotiation, or a
// raw host's greeting).
short VirtualModem::wants_first_word() const { return POLLIN | POLLRDHUP; }

// The far end's data while the host is online and has room for it; in
// command mode it waits in the kernel. So do they while our answers to its
// telnet negotiation pile up unread: the host's own bytes never hold more
// than twice kPeerRoom (each IAC doubled), only a far end that negotiates
// and never reads gets there.
short VirtualModem::wants_data() const {
  if (modem_.mode != AtMode::online) return POLLRDHUP;
  return to_host_.size() < kHostRoom && to_peer_.size() < 2 * kPeerRoom ? POLLIN | POLLRDHUP : 0;
}

std::int64_t VirtualModem::no_deadline() const { return -1; }

std::int64_t VirtualModem::next_ring_ms() const { return call_start_ms_ + rings_ * kRingPeriodMs; }

std::int64_t VirtualModem::dial_gives_up_ms() const { return call_start_ms_ + carrier_wait_ms(); }

std::int64_t VirtualModem::next_far_ring_ms() const {
  return std::min(dial_gives_up_ms(), far_event_ms_ + kRingPeriodMs);
}

std::int64_t VirtualModem::answer_settled_ms() const { return far_event_ms_ + kAnswerSettleMs; }

std::int64_t VirtualModem::stall_due_ms() const {
  if (stalled_since_ms_ < 0) return -1;
  return stalled_since_ms_ + (logged_on_ ? kStalledAfterLogonMs : kStalledBeforeLogonMs);
}

// The far end took nothing for so long that the line is dead.
void VirtualModem::line_stalled(std::int64_t now) {
  const std::int64_t due = stall_due_ms();
  if (due >= 0 && now >= due) call_lost(AtResult::no_carrier, "line", now);
}

void VirtualModem::caller_left(short /*revents*/, std::int64_t now) {
  at_rings_stopped(modem_);
  end_call("abandoned" + rings_field(rings_), now);
}

void VirtualModem::ring(std::int64_t now) {
  // One RING per turn, however long the host left us: a stalled host
  // should not find a burst of them.
  rings_ = rings_begun(call_start_ms_, now);
  AtOutput out;
  at_ring(modem_, out);
  apply(out, now);
}

void VirtualModem::connect_done(short /*revents*/, std::int64_t now) {
  if (int e = tcp_connect_error(fd_); e != 0) {
    tcp_close(fd_);
    fd_ = -1;
    std::string err;
    if (!connect_next(&err))
      call_lost(AtResult::no_carrier,
                "dialed" + record_field("outcome", "no carrier") + record_field("error", std::strerror(e)), now);
    return;
  }
  // Connected is not answered: the far end rings until it speaks, and a
  // busy one speaks and leaves.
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

void VirtualModem::no_connection(std::int64_t now) {
  call_lost(AtResult::no_carrier,
            "dialed" + record_field("outcome", "no carrier") + record_field("error", "no connection"), now);
}

void VirtualModem::far_end_stirs(short revents, std::int64_t now) {
  if (revents & kGone) {
    far_end_busy(revents, now);
    return;
  }
  call_ = Call::far_answering;
  far_event_ms_ = now;
}

void VirtualModem::far_ring_due(std::int64_t now) {
  if (now >= dial_gives_up_ms()) {
    call_lost(AtResult::no_answer, "dialed" + record_field("outcome", "no answer"), now);
    return;
  }
  far_event_ms_ = now;
  AtOutput out;
  at_far_end_ringing(modem_, out);
  apply(out, now);
}

void VirtualModem::far_end_busy(short /*revents*/, std::int64_t now) {
  call_lost(AtResult::busy, "dialed outcome=busy", now);
}

void VirtualModem::far_end_answered(std::int64_t now) {
  call_ = Call::connected;
  note("dialed outcome=connected");
  record_.call_begins(clock_.local_time(), door_, peer_, now);
  begin_charset(door_charset_, now);
  AtOutput out;
  at_connected(modem_, connect_speed(), now, out);
  apply(out, now);
}

// Online the far end's bytes are read, and a read finds it gone; in
// command mode only its leaving counts.
void VirtualModem::far_end_ready(short revents, std::int64_t now) {
  if (modem_.mode == AtMode::online) read_far_end(now);
  else if (revents & kGone) far_end_hung_up(now);
}

// A door call: its engine has its turn in every state, and what it made of
// the call decides the state's next step.

short VirtualModem::wants_door() const { return door_call_->poll_events(); }

std::int64_t VirtualModem::door_due_ms() const { return door_call_->next_wakeup_ms(); }

std::int64_t VirtualModem::door_ring_due_ms() const {
  std::int64_t due = door_call_->next_wakeup_ms();
  std::int64_t ring_due = next_ring_ms();
  return due >= 0 && due < ring_due ? due : ring_due;
}

// Online, the caller's bytes the call holds are due as the host has room.
std::int64_t VirtualModem::door_data_due_ms() const {
  if (modem_.mode == AtMode::online && door_call_->held_for_host() > 0 && to_host_.size() < kHostRoom) return 0;
  const std::int64_t due = door_call_->next_wakeup_ms();
  const std::int64_t stall = stall_due_ms();
  return stall >= 0 && (due < 0 || stall < due) ? stall : due;
}

void VirtualModem::door_setup_turn(short revents, std::int64_t now) {
  door_call_->service(revents, now);
  switch (door_call_->stage()) {
    case DoorCall::Stage::setting_up:
      return;
    case DoorCall::Stage::open:
      call_ = Call::door_ringing;
      call_start_ms_ = now;
      rings_ = 0;
      return;
    case DoorCall::Stage::closing:
    case DoorCall::Stage::ended:
      end_call("unopened" + record_field("reason", door_call_->end_reason()), now);
      return;
  }
}

void VirtualModem::door_setup_due(std::int64_t now) { door_setup_turn(0, now); }

void VirtualModem::door_ringing_turn(short revents, std::int64_t now) {
  door_call_->service(revents, now);
  if (door_call_->stage() != DoorCall::Stage::open) caller_left(revents, now);
}

void VirtualModem::door_ring_due(std::int64_t now) {
  door_ringing_turn(0, now);
  if (call_ == Call::door_ringing && now >= next_ring_ms()) ring(now);
}

void VirtualModem::door_data_turn(short revents, std::int64_t now) {
  door_call_->service(revents, now);
  if (modem_.mode == AtMode::online) {
    std::size_t room = kHostRoom - std::min(kHostRoom, to_host_.size());
    if (room > 0) {
      read_buf_.resize(room);
      from_caller(read_buf_.data(), door_call_->read(read_buf_.data(), room), now);
    }
  }
  if (door_call_->stage() != DoorCall::Stage::open) far_end_hung_up(now);
}

void VirtualModem::door_data_due(std::int64_t now) {
  door_data_turn(0, now);
  if (call_ == Call::door_connected) line_stalled(now);
}

// How calls end.

// Ends the call's socket. An answered call says goodbye properly (what is
// still to send goes out first), and `what` says who hung up, for the
// record's hang-up line; anything else is simply closed, and `what` is its
// line of the record.
void VirtualModem::end_call(std::string_view what, std::int64_t now) {
  if (call_ == Call::idle) return;
  // The host's last words, held for a question still open, go as the door
  // would have them without an answer.
  if (row().answered && call_charset_held(charset_) > 0) set_transparent(true);
  if (door_call_) {
    // What the host wrote goes, then the call closes.
    if (row().answered) {
      to_peer_.consume(door_call_->write(to_peer_.data(), to_peer_.size()));
      record_.call_dropped(clock_.local_time(), what, now);
    } else {
      note(what);
    }
    door_call_->hang_up(now);
    linger_door(std::move(door_call_), now);
  } else if (row().answered) {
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
  charset_ = CallCharset{};
  call_ = Call::idle;
  incoming_ = false;
  stalled_since_ms_ = -1;
  logged_on_ = false;
}

void VirtualModem::call_lost(AtResult result, std::string_view what, std::int64_t now) {
  end_call(what, now);
  AtOutput out;
  at_call_ended(modem_, result, out);
  apply(out, now);
}

void VirtualModem::far_end_hung_up(std::int64_t now) {
  call_lost(AtResult::no_carrier, incoming_ ? "caller" : "far", now);
}

void VirtualModem::note(std::string_view what) { record_.note(clock_.local_time(), door_, peer_, what); }

// The host's failed logons feed the throttle, for the address of the call
// the host serves; its last one begins the address's refusal.
void VirtualModem::record(std::string_view event) {
  const std::string peer(record_.served_peer());
  record_.call_event(clock_.local_time(), event);
  if (event.starts_with("logon ") && row().answered) logged_on_ = true;
  if (peer.empty() || !is_counted_logon_failure(event)) return;
  const std::int64_t now = clock_.monotonic_ms();
  if (throttle_failed_logon(throttle_, caller_address(peer), now))
    record_.call_event(clock_.local_time(),
                       "throttle" + record_field("failures", options_.throttle.failures) +
                           record_field("minutes", options_.throttle.refusal_ms / 60000));
}

void VirtualModem::record_end(std::string_view reason) { record_.call_reason(clock_.local_time(), reason); }

std::string VirtualModem::charset_field() const { return record_field("charset", door_charset_name(door_charset_)); }
