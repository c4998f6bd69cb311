/*
 * Checks how terminal input becomes the key codes a PC program reads, first with the decoder alone
 * and then with the keyboard built around it. The decoder tests feed a list of inputs, close it
 * with an end-of-burst mark and compare the codes collected in one output. The keyboard tests put
 * a scripted input behind TerminalKeyboard, call service() to move input into its queue and read
 * the queue through the Keyboard interface. Between turns they look at the poll descriptors and
 * the wakeup time, which together say whether the keyboard wants more from the terminal.
 */
#include "real/tty/key_decoder.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "machine/keyboard.h"
#include "real/tty/terminal_keyboard.h"

namespace {

using In = TermInput;
// Says that the terminal has nothing more ready. The decoder needs it to tell a lone ESC from the
// start of an Alt key or a sequence.
const In kEnd = In::end_of_burst();

In ch(char32_t c) { return In::character(c); }

// One decoder takes the whole list, so a pending ESC carries over from one input to the next. The
// closing end of burst settles what is still undecided; without it a trailing ESC would still be
// pending when the codes are compared.
std::vector<int> decode(const std::vector<In>& inputs) {
  KeyDecoder d;
  KeyDecoder::Output out;
  for (const In& in : inputs) d.feed(in, &out);
  d.feed(kEnd, &out);
  return out.codes;
}

TEST(KeyDecoder, TerminalInputBecomesPcKeyCodes) {
  struct Case {
    const char* what;
    std::vector<In> in;
    std::vector<int> codes;
  };
  // A 0 announces an extended key and the value after it is the scan code, so Alt-C reads as 0,
  // 46. An unknown sequence is swallowed up to its final byte: of ESC [ 9 9 ; 5 ~ x just the x is
  // left. ESC [ and ESC O with nothing behind them count as Alt keys, but once a parameter has
  // followed, the end of the burst drops the sequence. A RETURN inside it drops it too and is
  // still typed as 13.
  const Case cases[] = {
      {"printable", {ch('a'), ch('Z'), ch('~'), ch(' ')}, {'a', 'Z', '~', ' '}},
      {"RETURN", {ch('\r')}, {13}},
      {"keypad Enter", {In::named(TermKey::kEnter)}, {13}},
      {"DEL as backspace", {ch(0x7F)}, {8}},
      {"Ctrl-H", {ch(8)}, {8}},
      {"backspace key", {In::named(TermKey::kBackspace)}, {8}},
      {"control keys pass", {ch(1), ch(3), ch('\t'), ch('\n')}, {1, 3, 9, 10}},
      {"Ctrl-@", {ch(0)}, {0, 3}},
      {"lone ESC", {ch(27)}, {27}},
      {"ESC ESC", {ch(27), ch(27)}, {27, 27}},
      {"ESC, pause, c", {ch(27), kEnd, ch('c')}, {27, 'c'}},
      {"Alt-C", {ch(27), ch('c')}, {0, 46}},
      {"Alt-Shift-C", {ch(27), ch('C')}, {0, 46}},
      {"Alt-X Alt-Z Alt-1 Alt-0", {ch(27), ch('x'), ch(27), ch('z'), ch(27), ch('1'), ch(27), ch('0')},
       {0, 45, 0, 44, 0, 120, 0, 129}},
      {"ESC then a key without an Alt form", {ch(27), ch('!')}, {27, '!'}},
      {"ESC then RETURN", {ch(27), ch('\r')}, {27, 13}},
      {"F1", {In::function(1)}, {0, 59}},
      {"F10 F11 F12", {In::function(10), In::function(11), In::function(12)}, {0, 68, 0, 133, 0, 134}},
      {"Shift-F1 Ctrl-F1 Alt-F1", {In::function(13), In::function(25), In::function(49)},
       {0, 84, 0, 94, 0, 104}},
      {"Ctrl-Shift-F1 has no PC code", {In::function(37)}, {}},
      {"ESC before F1 is Alt-F1", {ch(27), In::function(1)}, {0, 104}},
      {"arrows",
       {In::named(TermKey::kUp), In::named(TermKey::kDown), In::named(TermKey::kLeft),
        In::named(TermKey::kRight)},
       {0, 72, 0, 80, 0, 75, 0, 77}},
      {"editing keys",
       {In::named(TermKey::kHome), In::named(TermKey::kEnd), In::named(TermKey::kPageUp),
        In::named(TermKey::kPageDown), In::named(TermKey::kInsert), In::named(TermKey::kDelete)},
       {0, 71, 0, 79, 0, 73, 0, 81, 0, 82, 0, 83}},
      {"Shift-Tab", {In::named(TermKey::kBackTab)}, {0, 15}},
      {"Alt-Up", {ch(27), In::named(TermKey::kUp)}, {0, 152}},
      {"unknown key", {In::named(TermKey::kOther), ch('x')}, {'x'}},
      {"unknown CSI sequence swallowed", {ch(27), ch('['), ch('9'), ch('9'), ch(';'), ch('5'), ch('~'), ch('x')},
       {'x'}},
      {"unknown SS3 sequence swallowed", {ch(27), ch('O'), ch('z'), ch('y')}, {'y'}},
      {"ESC [ alone is Alt-[", {ch(27), ch('[')}, {0, 26}},
      {"ESC O alone is Alt-O", {ch(27), ch('O')}, {0, 24}},
      {"sequence broken by RETURN", {ch(27), ch('['), ch('1'), ch('\r')}, {13}},
      {"sequence broken off by the end of the burst", {ch(27), ch('['), ch('1'), kEnd, ch('2')}, {'2'}},
      {"CP437 letters", {ch(U'\u00E9'), ch(U'\u00DC'), ch(U'\u00A3')}, {0x82, 0x9A, 0x9C}},
      {"no CP437 code", {ch(U'\u20AC'), ch(U'\u4E2D'), ch(0x9B)}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.in), c.codes) << c.what;
}

TEST(KeyDecoder, RunawaySequenceIsCutShort) {
  std::vector<In> in = {ch(27), ch('[')};
  // Forty digits before a final byte: the decoder must give up on such a sequence, or a stray ESC
  // [ could swallow typing without limit. 40 - 17 = 23 of the digits come through.
  for (int i = 0; i < 40; ++i) in.push_back(ch('1'));
  in.push_back(ch('~'));
  std::vector<int> codes = decode(in);
  // The first sixteen parameter bytes and the one that overflowed go; the
  // rest is typed.
  std::vector<int> expected(40 - 17, '1');
  // The sequence was given up long before this, so the '~' is an ordinary character and not a
  // final byte.
  expected.push_back('~');
  EXPECT_EQ(codes, expected);
}

TEST(KeyDecoder, ResizeAndCtrlLAskForARepaintAndTypeNothing) {
  // Each input gets its own decoder and output, so a repaint flag set by the first can't satisfy
  // the check for the second.
  for (In in : {In::named(TermKey::kResize), ch(0x0C)}) {
    KeyDecoder d;
    KeyDecoder::Output out;
    d.feed(in, &out);
    EXPECT_TRUE(out.repaint);
    EXPECT_TRUE(out.codes.empty());
  }
  KeyDecoder d;
  KeyDecoder::Output out;
  d.feed(ch(0x0B), &out);  // its neighbours are keys
  d.feed(ch(0x0D), &out);
  EXPECT_FALSE(out.repaint);
  EXPECT_EQ(out.codes, (std::vector<int>{0x0B, 0x0D}));
}

TEST(KeyDecoder, FunctionKeyScanCodes) {
  // Function keys are numbered in blocks of twelve: 1 to 12 plain, 13 to 24 with Shift, 25 to 36
  // with Ctrl and 49 to 60 with Alt. Number 40 lies in the Ctrl-Shift block, which has no PC
  // codes, and 0 and 61 lie just outside the range, so they give -1. F11 and F12 do not continue
  // the run of F1 to F10: 68 is followed by 133.
  const std::pair<int, int> cases[] = {{1, 59},   {10, 68},  {11, 133}, {12, 134}, {13, 84},
                                       {22, 93},  {23, 135}, {24, 136}, {25, 94},  {34, 103},
                                       {36, 138}, {49, 104}, {58, 113}, {60, 140}, {0, -1},
                                       {40, -1},  {61, -1}};
  for (auto [n, scan] : cases) EXPECT_EQ(function_key_scan_code(n), scan) << "F" << n;
}

// Terminal input from a list; each burst ends where nothing more is there.
class FakeInput : public TerminalInput {
 public:
  // A made-up number that is never opened here; the tests look for it in the poll set and pass it
  // back in a pollfd.
  int fd() const override { return 99; }
  // An empty list and a queued pause both return nullopt, but the pause is removed as it is
  // returned, so the next call goes on with the following burst.
  std::optional<TermInput> next() override {
    if (items_.empty()) return std::nullopt;
    std::optional<TermInput> i = items_.front();
    items_.pop_front();
    return i;  // nullopt entries mark the end of a burst
  }
  void add(TermInput in) { items_.push_back(in); }
  void pause() { items_.push_back(std::nullopt); }
  std::size_t left() const { return items_.size(); }

 private:
  std::deque<std::optional<TermInput>> items_;
};

// Reads without calling service(), so it returns what earlier turns have decoded and leaves later
// bursts in the input.
std::vector<int> drain(Keyboard& k) {
  std::vector<int> v;
  while (k.key_waiting()) v.push_back(k.read_key());
  return v;
}

TEST(TerminalKeyboard, AnEscapeEndingABurstIsTheEscKey) {
  FakeInput input;
  TerminalKeyboard kb(input);
  input.add(ch(27));
  input.add(ch('c'));
  input.add(ch(27));
  input.pause();
  input.add(ch('c'));
  // This turn sees ESC c ESC and then the pause. The first ESC joins the c as Alt-C, while the
  // second meets the end of the burst and becomes 27. The c behind the pause waits for the next
  // turn and is therefore a plain c.
  kb.service({}, 0);
  EXPECT_EQ(drain(kb), (std::vector<int>{0, 46, 27}));
  kb.service({}, 0);
  EXPECT_EQ(drain(kb), (std::vector<int>{'c'}));
  EXPECT_EQ(kb.read_key(), -1);
}

TEST(TerminalKeyboard, ABurstLargerThanTheQueueIsKeptInOrder) {
  FakeInput input;
  TerminalKeyboard kb(input);
  std::string typed;
  // The letters cycle through the alphabet, so a lost or swapped key breaks the pattern and fails
  // the final comparison.
  for (int i = 0; i < 1000; ++i) {
    typed.push_back(static_cast<char>('a' + i % 26));
    input.add(ch(static_cast<char32_t>(typed.back())));
  }
  kb.service({}, 0);
  EXPECT_GT(input.left(), 0u);  // the rest waits in the terminal
  std::vector<pollfd> fds;
  kb.add_poll_fds(&fds);
  EXPECT_TRUE(fds.empty()) << "a full queue stops polling the terminal";
  EXPECT_EQ(kb.next_wakeup_ms(), -1) << "no turn while the queue is full";
  std::string got;
  // The limit of ten turns makes a keyboard that stops taking input fail the comparison instead of
  // hanging the test.
  for (int turn = 0; turn < 10 && got.size() < typed.size(); ++turn) {
    for (int c : drain(kb)) got.push_back(static_cast<char>(c));
    // What the terminal library holds is invisible to poll(): room asks for a turn.
    if (input.left() > 0) {
      EXPECT_EQ(kb.next_wakeup_ms(), 0);
    }
    kb.service({}, 0);
  }
  // Each turn drains before it services, so the last service() may have left keys in the queue.
  for (int c : drain(kb)) got.push_back(static_cast<char>(c));
  EXPECT_EQ(got, typed);
  EXPECT_EQ(kb.next_wakeup_ms(), -1) << "all read: poll() waits for the terminal";
}

TEST(TerminalKeyboard, TellsTheRendererOfAResizeOrCtrlL) {
  FakeInput input;
  TerminalKeyboard kb(input);
  int repaints = 0;
  kb.set_repaint_handler([&] { ++repaints; });
  input.add(In::named(TermKey::kResize));
  input.add(ch('x'));
  kb.service({}, 0);
  EXPECT_EQ(repaints, 1);
  input.add(ch(0x0C));
  kb.service({}, 0);
  EXPECT_EQ(repaints, 2);
  // The x from the first turn is still queued: neither repaint request typed a code or cost a key.
  EXPECT_EQ(drain(kb), (std::vector<int>{'x'}));
  std::vector<pollfd> fds;
  kb.add_poll_fds(&fds);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].fd, 99);
}

}  // namespace

namespace {

TEST(TerminalKeyboard, AHungUpTerminalIsNoLongerPolledOrRead) {
  FakeInput input;
  TerminalKeyboard kb(input);
  input.add(ch('x'));
  // The hang-up arrives together with a key that is ready to read. It has to be acted on first, so
  // the x does not reach the queue. The descriptor must then leave the poll set, because poll()
  // reports a hung-up descriptor at once each time and the program would spin.
  kb.service({pollfd{99, POLLIN, POLLHUP}}, 0);
  EXPECT_FALSE(kb.key_waiting());
  std::vector<pollfd> fds;
  kb.add_poll_fds(&fds);
  EXPECT_TRUE(fds.empty());
}

}  // namespace
