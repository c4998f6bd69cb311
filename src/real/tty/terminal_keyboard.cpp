#include "real/tty/terminal_keyboard.h"

bool TerminalKeyboard::room_for(std::size_t more) const {
  // One input gives at most three codes (an escape that turned out to stand
  // alone, then an extended key).
  return queue_.size() + more + 3 <= kQueueCapacity;
}

std::int64_t TerminalKeyboard::next_wakeup_ms() { return held_back_ && !gone_ && room_for(0) ? 0 : -1; }

int TerminalKeyboard::read_key() {
  if (queue_.empty()) return -1;
  int c = queue_.front();
  queue_.pop_front();
  return c;
}

void TerminalKeyboard::add_poll_fds(std::vector<pollfd>* fds) {
  if (input_.fd() >= 0 && !gone_ && room_for(0)) {
    fds->push_back(pollfd{input_.fd(), POLLIN, 0});
  }
}

void TerminalKeyboard::service(const std::vector<pollfd>& fds, std::int64_t) {
  for (const pollfd& p : fds) {
    // A terminal that hung up stays "ready" for ever: stop polling it (the
    // hang-up signal ends the host).
    if (p.fd == input_.fd() && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) gone_ = true;
  }
  if (gone_) return;
  // Read on every turn, until the terminal has nothing more: the terminal
  // library keeps bytes of its own that poll() cannot see, and it reports a
  // resize (SIGWINCH) only through a read.
  KeyDecoder::Output out;
  bool repaint = false;
  held_back_ = true;
  while (room_for(out.codes.size())) {
    std::optional<TermInput> in = input_.next();
    decoder_.feed(in ? *in : TermInput::end_of_burst(), &out);
    repaint = repaint || out.repaint;
    out.repaint = false;
    if (!in) {
      held_back_ = false;
      break;
    }
  }
  queue_.insert(queue_.end(), out.codes.begin(), out.codes.end());
  if (repaint && on_repaint_) on_repaint_();
}
