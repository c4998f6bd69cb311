#include "platform/terminal_keyboard.h"

int TerminalKeyboard::read_key() {
  if (queue_.empty()) return -1;
  int c = queue_.front();
  queue_.pop_front();
  return c;
}

void TerminalKeyboard::add_poll_fds(std::vector<pollfd>* fds) {
  if (input_.fd() >= 0 && queue_.size() < kQueueCapacity) {
    fds->push_back(pollfd{input_.fd(), POLLIN, 0});
  }
}

void TerminalKeyboard::service(const std::vector<pollfd>&, std::int64_t) {
  // Read until the terminal has nothing more: the terminal library keeps
  // bytes of its own that poll() cannot see. An extended key takes two
  // slots, a broken-off escape at most three, so stop with room for those.
  KeyDecoder::Output out;
  bool resized = false;
  while (queue_.size() + out.codes.size() + 3 <= kQueueCapacity) {
    std::optional<TermInput> in = input_.next();
    decoder_.feed(in ? *in : TermInput::end_of_burst(), &out);
    resized = resized || out.resized;
    out.resized = false;
    if (!in) break;
  }
  queue_.insert(queue_.end(), out.codes.begin(), out.codes.end());
  if (resized && on_resize_) on_resize_();
}
