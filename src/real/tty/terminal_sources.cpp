#include "real/tty/terminal_sources.h"

#include <unistd.h>

TerminalSources::TerminalSources(const VideoMemory& video, TerminalSurface& surface,
                                 TerminalInput& input, int continued_fd)
    : keyboard_(input), renderer_(video, surface), watch_(continued_fd, surface, renderer_) {
  keyboard_.set_repaint_handler([this] { renderer_.repaint_all(); });
}

void TerminalSources::add_to(Pump& pump) {
  pump.add(&keyboard_);
  pump.add(&watch_);
  pump.add(&renderer_);
}

void TerminalSources::remove_from(Pump& pump) {
  pump.remove(&keyboard_);
  pump.remove(&watch_);
  pump.remove(&renderer_);
}

void TerminalSources::ContinueWatch::add_poll_fds(std::vector<pollfd>* fds) {
  if (fd_ >= 0) fds->push_back(pollfd{fd_, POLLIN, 0});
}

void TerminalSources::ContinueWatch::service(const std::vector<pollfd>& fds, std::int64_t) {
  for (const pollfd& p : fds) {
    if (p.fd != fd_ || (p.revents & POLLIN) == 0) continue;
    char buf[64];
    while (::read(fd_, buf, sizeof buf) > 0) {
    }
    surface_.take_over();
    renderer_.repaint_all();
    return;
  }
}
