// The operator's terminal as the pump drives it: after anything that can have
// disturbed the terminal the whole picture is drawn anew, not only what
// changed in the grid since the last turn.

#include "real/tty/terminal_sources.h"

#include <poll.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fake_terminal.h"
#include "machine/clock.h"
#include "machine/pump.h"
#include "real/tty/terminal_signals.h"

namespace {

class StillClock : public Clock {
 public:
  // Time stands still, so a turn can't come out differently because of how long the test took.
  std::int64_t monotonic_ms() override { return 1000; }
  WallTime local_time() override { return WallTime{1994, 3, 5, 18, 2, 11, 6}; }
};

// Keys typed at the fake terminal; no descriptor, so every turn reads it.
class TypedInput : public TerminalInput {
 public:
  int fd() const override { return -1; }
  std::optional<TermInput> next() override {
    if (items_.empty()) return std::nullopt;
    TermInput i = items_.front();
    items_.pop_front();
    return i;
  }
  void add(TermInput in) { items_.push_back(in); }

 private:
  std::deque<TermInput> items_;
};

struct Trigger {
  const char* name;
  // Is handed the input because two of the triggers arrive as typed input; the other two ignore
  // it.
  std::function<void(TypedInput&)> happen;
  bool repaints;
  bool takes_over;  // the terminal's modes are set again first
};

class TerminalRepaint : public ::testing::TestWithParam<Trigger> {};

TEST_P(TerminalRepaint, DrawsTheWholePictureAgain) {
  const Trigger& t = GetParam();
  // The handling has to be in place before the continued row raises a real SIGCONT, which the
  // sources learn of through the descriptor from terminal_continued_fd().
  install_stop_signals();
  VideoMemory video;
  const std::string text = "Waiting for Ring";
  for (std::size_t i = 0; i < text.size(); ++i)
    video.set_cell(10, 32 + static_cast<int>(i), VideoCell{static_cast<std::uint8_t>(text[i]), 7});
  FakeSurface surface(25, 80);
  TypedInput input;
  StillClock clock;
  // A real poll() with a timeout of 0 stands in for the wait: the descriptors are truly checked,
  // but no turn sleeps.
  Pump pump(clock, 0, [](std::vector<pollfd>& fds, std::int64_t) { ::poll(fds.data(), fds.size(), 0); });
  TerminalSources sources(video, surface, input, terminal_continued_fd());
  sources.add_to(pump);
  // The first turn draws the grid, so that there is a finished picture to disturb. It also
  // accounts for the first of the two wipes counted below.
  pump.idle();
  ASSERT_EQ(surface.row(10).substr(32, 16), text);
  const std::string drawn = surface.row(10);

  // Changes the terminal behind the renderer's back. Video memory stays as it was, so comparing
  // frames would find nothing to draw.
  surface.scribble(10, 30, "2026-12-18 21:54:09 127.0.0.1:41360 hung up after 13 s");
  surface.drawn_cells = 0;
  t.happen(input);
  pump.idle();
  if (t.repaints) {
    EXPECT_EQ(surface.row(10), drawn);
    EXPECT_EQ(surface.wipes, 2);
    EXPECT_EQ(surface.drawn_cells, 2000);
  } else {
    EXPECT_NE(surface.row(10), drawn) << "only what changed in the grid is drawn";
    EXPECT_EQ(surface.drawn_cells, 0);
  }
  EXPECT_EQ(surface.take_overs, t.takes_over ? 1 : 0);
  EXPECT_FALSE(sources.keyboard().key_waiting()) << "no trigger is a key for the host";
  // The sources were built after the pump and are destroyed before it, so they are taken out first
  // and the pump is not left with sources that are gone.
  sources.remove_from(pump);
}

// The last row is the control: with no trigger the scribble stays on the terminal, which shows
// that the redraw in the other rows comes from the trigger and not from the turn itself. Of the
// three that repaint, just SIGCONT also sets the terminal's modes again.
const Trigger kTriggers[] = {
    {"resize", [](TypedInput& in) { in.add(TermInput::named(TermKey::kResize)); }, true, false},
    {"ctrl_l", [](TypedInput& in) { in.add(TermInput::character(0x0C)); }, true, false},
    {"continued", [](TypedInput&) { ::raise(SIGCONT); }, true, true},
    {"nothing", [](TypedInput&) {}, false, false},
};

// The row's name becomes part of the test's name, where gtest accepts just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, TerminalRepaint, ::testing::ValuesIn(kTriggers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalSources, KeysStillReachTheHostAfterARepaint) {
  VideoMemory video;
  FakeSurface surface(25, 80);
  TypedInput input;
  StillClock clock;
  Pump pump(clock, 0, [](std::vector<pollfd>&, std::int64_t) {});
  // There is no descriptor for SIGCONT here and the pump's wait does nothing, so the keys can come
  // just from reading the input in the turn.
  TerminalSources sources(video, surface, input, -1);
  sources.add_to(pump);
  input.add(TermInput::character('a'));
  // Ctrl-L stands between two keys of the same turn: it must be taken out of the stream without
  // losing the b behind it.
  input.add(TermInput::character(0x0C));
  input.add(TermInput::character('b'));
  pump.idle();
  std::vector<int> keys;
  while (sources.keyboard().key_waiting()) keys.push_back(sources.keyboard().read_key());
  EXPECT_EQ(keys, (std::vector<int>{'a', 'b'}));
  sources.remove_from(pump);
}

}  // namespace
