#pragma once
// The operator's terminal as the pump's sources: the keys first, then the
// renderer. Nothing may write on the terminal behind the renderer's back,
// and after anything that can have disturbed it anyway the renderer draws
// the whole picture anew, not only what changed in the grid: a new size,
// Ctrl-L at the host's keyboard, the host stopped and continued (the
// terminal's modes are then set up again first).

#include <vector>

#include "machine/pump.h"
#include "pc/video_memory.h"
#include "real/tty/screen_renderer.h"
#include "real/tty/terminal_keyboard.h"

class TerminalSources {
 public:
  // continued_fd turns readable when the host went on after a stop (see
  // terminal_signals.h); -1 for none.
  TerminalSources(const VideoMemory& video, TerminalSurface& surface, TerminalInput& input,
                  int continued_fd);
  TerminalSources(const TerminalSources&) = delete;
  TerminalSources& operator=(const TerminalSources&) = delete;

  void add_to(Pump& pump);
  void remove_from(Pump& pump);

  Keyboard& keyboard() { return keyboard_; }
  ScreenRenderer& renderer() { return renderer_; }

 private:
  // Wakes the pump when the host went on after a stop.
  class ContinueWatch : public PumpSource {
   public:
    ContinueWatch(int fd, TerminalSurface& surface, ScreenRenderer& renderer)
        : fd_(fd), surface_(surface), renderer_(renderer) {}
    void add_poll_fds(std::vector<pollfd>* fds) override;
    void service(const std::vector<pollfd>& fds, std::int64_t now_ms) override;

   private:
    int fd_;
    TerminalSurface& surface_;
    ScreenRenderer& renderer_;
  };

  TerminalKeyboard keyboard_;
  ScreenRenderer renderer_;
  ContinueWatch watch_;
};
