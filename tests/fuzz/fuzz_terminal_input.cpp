// What the operator's terminal sends, and what the host writes to its
// console: the key decoder must give only whole PC key codes, and the console
// and screen must stay inside their memory whatever they are given.

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string_view>

#include "pc/text_console.h"
#include "pc/video_memory.h"
#include "real/tty/terminal_keyboard.h"
#include "screen/screen.h"
#include "sim/sim_machine.h"
#include "state/host_state.h"

namespace {

class BytesInput : public TerminalInput {
 public:
  BytesInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  int fd() const override { return -1; }
  // Bytes 0xF0..0xFF stand for keys the terminal library recognised (0xF0
  // ends a burst); the rest are characters, 0x80..0xEF as Latin-1 letters.
  std::optional<TermInput> next() override {
    if (pos_ >= size_) return std::nullopt;
    std::uint8_t b = data_[pos_++];
    if (b == 0xF0) return std::nullopt;
    if (b == 0xF1 && pos_ < size_) return TermInput::function(data_[pos_++] % 70);
    if (b > 0xF1) return TermInput::named(static_cast<TermKey>(b - 0xF2));
    return TermInput::character(b);
  }
  bool done() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BytesInput input(data, size);
  TerminalKeyboard keyboard(input);
  int pending_scan = 0;
  while (!input.done() || keyboard.key_waiting()) {
    keyboard.service({}, 0);
    while (keyboard.key_waiting()) {
      int c = keyboard.read_key();
      if (c < 0 || c > 255) std::abort();
      if (pending_scan) {
        if (c == 0) std::abort();  // a scan code is never 0
        pending_scan = 0;
      } else if (c == 0) {
        pending_scan = 1;
      }
    }
  }
  if (pending_scan) std::abort();  // an extended key cut in half

  // The same bytes as console text and screen coordinates, on one simulated
  // machine for the whole run: each input gets a fresh host state, a blank
  // screen and the console's whole window.
  static HostState hs;
  static SimMachine sim(hs);
  hs = HostState{};
  hs.machine = &sim.machine;
  sim.video = VideoMemory{};
  TextConsole& console = sim.screen;
  console.set_window(1, 1, VideoMemory::kColumns, VideoMemory::kRows);
  console.set_attribute(7);
  sim.console.clear();
  screen_init(hs);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  console.put_text(text);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    auto v = [&](std::size_t k) { return static_cast<std::int16_t>(static_cast<std::int8_t>(data[i + k])); };
    switch (data[i] % 5) {
      case 0: screen_open_window(hs, v(1), v(2), v(3), v(4), v(5), v(6), v(7)); break;
      case 1: screen_close_window(hs); break;
      case 2: screen_draw_box(hs, v(1), v(2), v(3), v(4), v(5), v(6), v(7)); break;
      case 3: screen_center_text(hs, v(1), v(2), v(3), v(4), text.substr(0, data[i + 5])); break;
      case 4: screen_fill(hs, v(1), v(2), v(3), v(4), v(5), v(6)); break;
    }
    console.put_text(text.substr(i, 8));
    screen_window_title(hs, text.substr(i, 4), 7, data[i + 7] & 1);
  }
  return 0;
}
