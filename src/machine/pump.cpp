#include "machine/pump.h"

#include <algorithm>
#include <cerrno>

#include "machine/clock.h"

void Pump::add(PumpSource* source) { sources_.push_back(source); }

void Pump::remove(PumpSource* source) { std::erase(sources_, source); }

void Pump::poll_wait(std::vector<pollfd>& fds, std::int64_t wait_ms) {
  int n = ::poll(fds.data(), fds.size(), static_cast<int>(wait_ms));
  if (n < 0 && errno == EINTR) {
    for (pollfd& p : fds) p.revents = 0;
  }
}

std::int64_t Pump::next_wakeup_after(std::int64_t after) {
  std::int64_t next = -1;
  for (PumpSource* s : sources_) {
    std::int64_t at = s->next_wakeup_ms();
    if (at > after && (next < 0 || at < next)) next = at;
  }
  return next;
}

void Pump::idle() {
  bool moved = false;
  for (auto s = sources_.rbegin(); s != sources_.rend(); ++s) moved = (*s)->before_wait() || moved;
  if (moved) return;
  fds_.clear();
  std::int64_t now = clock_.monotonic_ms();
  std::int64_t wait = max_wait_ms_;  // below 0: none
  for (PumpSource* s : sources_) {
    s->add_poll_fds(&fds_);
    std::int64_t at = s->next_wakeup_ms();
    if (at < 0) continue;
    std::int64_t until = std::max<std::int64_t>(0, at - now);
    wait = wait < 0 ? until : std::min(wait, until);
  }
  wait_(fds_, wait);
  now = clock_.monotonic_ms();
  // A copy: a source may add or remove sources during its turn. The copy
  // is kept from turn to turn, so that a turn allocates nothing; a turn
  // inside a source's own (a wait of its own) copies afresh.
  std::vector<PumpSource*> nested;
  std::vector<PumpSource*>& turn = turning_ ? nested : turn_;
  turn.assign(sources_.begin(), sources_.end());
  const bool outer = !turning_;
  turning_ = true;
  for (PumpSource* s : turn) s->service(fds_, now);
  for (PumpSource* s : turn) {
    if (std::find(sources_.begin(), sources_.end(), s) != sources_.end()) s->after_turn();
  }
  if (outer) turning_ = false;
}
