#include "input/line_editor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "input/edit_transcript.h"
#include "machine/keyboard.h"

namespace {

// One input to the engine.
struct Step {
  enum class Kind { kRemote, kLocal, kExtended, kTimeOut, kCarrierLost, kToldToEnd } kind;
  std::string text;
  int scan = 0;
};
Step remote(std::string s) { return {Step::Kind::kRemote, std::move(s)}; }
Step local(std::string s) { return {Step::Kind::kLocal, std::move(s)}; }
Step extended(int scan) { return {Step::Kind::kExtended, {}, scan}; }
const Step kF1 = extended(pc_key::kF1);
const Step kTimeOut{Step::Kind::kTimeOut, {}};
const Step kCarrierLost{Step::Kind::kCarrierLost, {}};
const Step kToldToEnd{Step::Kind::kToldToEnd, {}};

struct Played {
  EditTranscript screens;
  std::optional<std::int16_t> result;
  std::vector<EditEvent> events;  // all but kNone
};

Played play(LineEditor& editor, const std::vector<Step>& steps) {
  Played p;
  EditOutput out;
  editor.start(out);
  p.screens.play(out);
  auto run = [&](auto&& input) {
    out.ops.clear();
    EditEvent e = input();
    p.screens.play(out);
    if (e != EditEvent::kNone) p.events.push_back(e);
  };
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::Kind::kRemote:
        for (char c : s.text) run([&] { return editor.remote_byte(static_cast<std::uint8_t>(c), out); });
        break;
      case Step::Kind::kLocal:
        for (char c : s.text) run([&] { return editor.local_key(static_cast<std::uint8_t>(c), 0, out); });
        break;
      case Step::Kind::kExtended:
        run([&] { return editor.local_key(pc_key::kExtended, s.scan, out); });
        break;
      case Step::Kind::kTimeOut:
        run([&] {
          (void)editor.quiet();
          return editor.deadline_passed(out);
        });
        break;
      case Step::Kind::kCarrierLost: run([&] { return editor.carrier_lost(); }); break;
      case Step::Kind::kToldToEnd: run([&] { return editor.told_to_end(out); }); break;
    }
  }
  p.result = editor.result();
  return p;
}

Played play(EditLines& lines, std::int16_t mode, const std::vector<Step>& steps,
            std::int16_t width = 0) {
  if (width == 0) width = mode == kEditChat ? kChatWidth : kMessageWidth;
  LineEditor editor(lines, width, mode);
  return play(editor, steps);
}

std::string rub(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\b \b";
  return s;
}
std::string rep(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

struct Case {
  const char* name;
  std::int16_t mode;
  std::vector<Step> steps;
  std::optional<std::int16_t> result;
  std::vector<std::string> lines;  // from line 0; the rest stay empty
  std::string remote;
  std::vector<std::string> screen;  // empty: not looked at
};

void check(const Case& c) {
  SCOPED_TRACE(c.name);
  EditLines lines;
  Played p = play(lines, c.mode, c.steps);
  EXPECT_EQ(p.result, c.result);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].str(), i < c.lines.size() ? c.lines[i] : "") << "line " << i;
  }
  EXPECT_EQ(p.screens.remote, c.remote);
  if (!c.screen.empty()) {
    EXPECT_EQ(p.screens.screen(), c.screen);
  }
}

TEST(LineEditor, MessageTranscripts) {
  const std::string a64 = rep(64, 'a');
  std::vector<Step> twenty;
  std::string twenty_remote;
  std::vector<std::string> twenty_lines;
  std::vector<std::string> twenty_screen;
  for (int i = 1; i <= 19; ++i) {
    twenty.push_back(remote("x\r"));
    twenty_remote += fmt::format("{:2d}[x\r\n", i);
    twenty_lines.push_back("x");
    twenty_screen.push_back(fmt::format("{:2d}[x", i));
  }
  twenty.push_back(remote(rep(70, 'a') + "YZ\r"));
  twenty_lines.push_back(rep(69, 'a') + "Z");
  twenty_screen.push_back("20[" + rep(69, 'a') + "Z");
  twenty_screen.push_back("");

  const Case cases[] = {
      {"filling column 70 with the last space at 64 carries five characters",
       kEditMessage,
       {remote(a64 + " hello"), remote(" world\r\r")},
       1,
       {a64 + " ", "hello world"},
       " 1[" + a64 + " hello" + rub(5) + "\r\n 2[hello world\r\n 3[\r\n",
       {" 1[" + a64, " 2[hello world", " 3[", ""}},
      {"a last word of 20 characters stays and the next line starts empty",
       kEditMessage,
       {remote(rep(49, 'b') + " " + rep(20, 'c') + "\r")},
       0,
       {rep(49, 'b') + " " + rep(20, 'c')},
       " 1[" + rep(49, 'b') + " " + rep(20, 'c') + "\r\n 2[\r\n",
       {" 1[" + rep(49, 'b') + " " + rep(20, 'c'), " 2[", ""}},
      {"a last word of 19 characters is carried",
       kEditMessage,
       {remote(rep(50, 'b') + " " + rep(19, 'c') + "\r\r")},
       1,
       {rep(50, 'b') + " ", rep(19, 'c')},
       " 1[" + rep(50, 'b') + " " + rep(19, 'c') + rub(19) + "\r\n 2[" + rep(19, 'c') + "\r\n 3[\r\n",
       {}},
      {"an apostrophe belongs to the carried word",
       kEditMessage,
       {remote(rep(63, 'a') + " that's\r\r")},
       1,
       {rep(63, 'a') + " ", "that's"},
       " 1[" + rep(63, 'a') + " that's" + rub(6) + "\r\n 2[that's\r\n 3[\r\n",
       {}},
      {"punctuation breaks a word and stays on the line",
       kEditMessage,
       {remote(rep(65, 'a') + "-well\r\r")},
       1,
       {rep(65, 'a') + "-", "well"},
       " 1[" + rep(65, 'a') + "-well" + rub(4) + "\r\n 2[well\r\n 3[\r\n",
       {}},
      {"a full line ending in a space carries nothing",
       kEditMessage,
       {remote(rep(69, 'a') + " \r")},
       0,
       {rep(69, 'a') + " "},
       " 1[" + rep(69, 'a') + " \r\n 2[\r\n",
       {}},
      {"line 20 keeps overwriting its last column", kEditMessage, twenty, 19, twenty_lines,
       twenty_remote + "20[" + rep(70, 'a') + "\bY\bZ\r\n", twenty_screen},
      {"an empty line after three lines returns 2",
       kEditMessage,
       {remote("one\rtwo\rthree\r\r")},
       2,
       {"one", "two", "three"},
       " 1[one\r\n 2[two\r\n 3[three\r\n 4[\r\n",
       {" 1[one", " 2[two", " 3[three", " 4[", ""}},
      {"an empty first line returns -1", kEditMessage, {remote("\r")}, -1, {}, " 1[\r\n", {" 1[", ""}},
      {"backspace edits, and a carried word can be rubbed out to an empty line; one more sends nothing",
       kEditMessage,
       {remote("ab\bc\r"), remote(rep(67, 'a') + " hi"), remote("\b\b\b\r")},
       1,
       {"ac", rep(67, 'a') + " "},
       " 1[ab\b \bc\r\n 2[" + rep(67, 'a') + " hi" + rub(2) + "\r\n 3[hi" + rub(2) + "\r\n",
       {" 1[ac", " 2[" + rep(67, 'a'), " 3[", ""}},
      {"both ends type into one line; other keys count for nothing",
       kEditMessage,
       {remote("a\x01\xe9\n"), local("b\x82\x1b\x7f"), extended(pc_key::kF1 + 1), extended(pc_key::kUp),
        remote("c\r\r")},
       0,
       {"abc"},
       " 1[abc\r\n 2[\r\n",
       {" 1[abc", " 2[", ""}},
      {"the caller's DEL is a backspace", kEditMessage, {remote("abx\x7f" "c\r\r")}, 0, {"abc"},
       " 1[abx\b \bc\r\n 2[\r\n", {}},
      {"F1 ends the message at once", kEditMessage, {remote("one\rab"), kF1, remote("cd\r")}, 0,
       {"one", "ab"}, " 1[one\r\n 2[ab", {}},
      {"the time-out ends it with a bell", kEditMessage, {remote("ab"), kTimeOut, remote("c")}, -1,
       {"ab"}, " 1[ab\r\n\a", {}},
      {"a host told to end takes the time-out", kEditMessage, {remote("ab"), kToldToEnd}, -1, {"ab"},
       " 1[ab\r\n\a", {}},
      {"a lost carrier ends it mid-line without a line end", kEditMessage,
       {remote("one\rab"), kCarrierLost, remote("c")}, -1, {"one", "ab"}, " 1[one\r\n 2[ab", {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(LineEditor, ChatTranscripts) {
  const std::string a70 = rep(70, 'a');
  const std::string b65 = rep(65, 'b');
  const Case cases[] = {
      {"RETURN reuses the same line, cleared; F1 ends the chat",
       kEditChat,
       {remote("hi\r"), local("y"), remote("o"), kF1},
       0,
       {"yo"},
       "hi\r\nyo",
       {"hi", "yo"}},
      {"a wrap goes on in the other line with the carried word shown",
       kEditChat,
       {local(a70 + " word"), remote("s"), kF1},
       0,
       {a70 + " ", "words"},
       a70 + " word" + rub(4) + "\r\nwords",
       {a70, "words"}},
      {"the second wrap comes back to line 0, cleared first",
       kEditChat,
       {remote(a70 + " word " + b65 + " tail"), kF1},
       0,
       {"tail", "word " + b65 + " "},
       a70 + " word" + rub(4) + "\r\nword " + b65 + " tail" + rub(4) + "\r\ntail",
       {a70, "word " + b65, "tail"}},
      {"after RETURN following a wrap the carried line is reused",
       kEditChat,
       {remote(a70 + " word\rnext"), kF1},
       0,
       {a70 + " ", "next"},
       a70 + " word" + rub(4) + "\r\nword\r\nnext",
       {}},
      {"a time-out is noted and the chat ends at the line's end",
       kEditChat,
       {remote("ab"), kTimeOut, kTimeOut, remote("c\r"), remote("more")},
       0,
       {},
       "abc\r\n",
       {"abc", ""}},
      {"a time-out then a wrap ends the chat at the wrap",
       kEditChat,
       {remote("x\r"), kTimeOut, remote(a70 + " word"), remote("more")},
       0,
       {a70 + " ", "word"},
       "x\r\n" + a70 + " word" + rub(4) + "\r\n",
       {}},
      {"the caller's DEL erases in the chat too", kEditChat, {remote("hx\x7fi"), kF1}, 0, {"hi"}, "hx\b \bi",
       {}},
      {"a lost carrier ends the chat with -1", kEditChat, {remote("ab"), kCarrierLost}, -1, {"ab"}, "ab",
       {}},
      {"a host told to end ends the chat's line at once", kEditChat, {remote("ab"), kToldToEnd}, 0, {},
       "ab\r\n", {}},
  };
  for (const Case& c : cases) check(c);
}

// read_line's one line: the caller's bytes and the operator's keys, the
// echo modes, the overwrite of a full line and how the input ends.
TEST(LineEditor, OneLineTranscripts) {
  struct OneCase {
    const char* name;
    OneLine one;
    std::vector<Step> steps;
    std::optional<std::int16_t> result;
    std::string text;
    std::string remote;               // what the engine gives the caller (dropped in a local session)
    std::vector<std::string> screen;  // empty: not looked at
    std::vector<EditEvent> events;
  };
  const OneLine chars9{9, kEchoChars, false};
  const OneLine stars9{9, kEchoStars, false};
  const OneLine none1{1, kEchoNone, false};
  const OneCase cases[] = {
      {"a second key replaces the only one", {1, kEchoChars}, {remote("ab\r")}, 0, "b", "a\bb\r\n",
       {"b", ""}, {EditEvent::kLineEnded}},
      {"m characters fill the line exactly", {5, kEchoChars}, {remote("hello\r")}, 0, "hello", "hello\r\n",
       {"hello", ""}, {EditEvent::kLineEnded}},
      {"a full line keeps overwriting its last character, and never wraps", {5, kEchoChars},
       {remote("hello YZ\r")}, 0, "hellZ", "hello\b \bY\bZ\r\n", {"hellZ", ""}, {EditEvent::kLineEnded}},
      {"backspace at the start sends nothing", chars9, {remote("\b\r")}, 0, "", "\r\n", {"", ""},
       {EditEvent::kLineEnded}},
      {"nor with asterisks", stars9, {remote("\b\r")}, 0, "", "\r\n", {}, {EditEvent::kLineEnded}},
      {"backspace in the middle", chars9, {remote("ab\bc\r")}, 0, "ac", "ab\b \bc\r\n", {"ac", ""},
       {EditEvent::kLineEnded}},
      {"backspace on a full line clears the last, then the one before", {3, kEchoChars},
       {remote("abc\b\bX\r")}, 0, "aX", "abc\b \b\b \bX\r\n", {"aX", ""}, {EditEvent::kLineEnded}},
      {"asterisks for a password", stars9, {remote("pw\r")}, 0, "pw", "**\r\n", {"**", ""},
       {EditEvent::kLineEnded}},
      {"no echo", none1, {remote("x\r")}, 0, "x", "\r\n", {"", ""}, {EditEvent::kLineEnded}},
      {"no echo: nothing for an overwrite or a backspace either", none1, {remote("xy\bz\b\b\r")}, 0, "",
       "\r\n", {"", ""}, {EditEvent::kLineEnded}},
      {"control, 8-bit, NUL and LF bytes from either end are ignored", {20, kEchoChars},
       {remote(std::string("a\x00" "b\x01\n\xe9\xff", 7)), local("\x1b\x82"), extended(pc_key::kF1 + 1),
        remote("c\r")},
       0, "abc", "abc\r\n", {"abc", ""}, {EditEvent::kLineEnded}},
      {"the caller's DEL is a backspace, in a password too", stars9, {remote("secrex\x7f" "t\r")}, 0,
       "secret", "******\b \b*\r\n", {"******", ""}, {EditEvent::kLineEnded}},
      {"DEL at the host's keyboard is no key", chars9, {local("ab\x7f\r")}, 0, "ab", "ab\r\n", {},
       {EditEvent::kLineEnded}},
      {"both ends type into the line", chars9, {local("a"), remote("b"), local("\r")}, 0, "ab", "ab\r\n",
       {}, {EditEvent::kLineEnded}},
      {"the time-out ends the line on screen, without the bell", chars9, {remote("ab"), kTimeOut,
       remote("c")}, -1, "ab", "ab\r\n", {"ab", ""}, {EditEvent::kTimedOut}},
      {"a host told to end takes the time-out", stars9, {remote("ab"), kToldToEnd}, -1, "ab", "**\r\n", {},
       {EditEvent::kTimedOut}},
      {"a lost carrier ends it at once, without a line end", chars9, {remote("ab"), kCarrierLost,
       remote("\r")}, -1, "ab", "ab", {"ab"}, {EditEvent::kCarrierLost}},
      {"F1 in a call rings, ends the input empty and calls the chat", chars9,
       {remote("ab"), kF1, remote("c\r")}, 0, "", "ab\a", {}, {EditEvent::kChatCalled}},
      {"F1 in a local session switches the chat and the input goes on", {9, kEchoChars, true},
       {local("x"), kF1, kF1, local("y\r")}, 0, "xy", "xy\r\n", {"xy", ""},
       {EditEvent::kChatSwitched, EditEvent::kChatSwitched, EditEvent::kLineEnded}},
      {"a line of no characters takes none", {0, kEchoChars}, {remote("ab\b\r")}, 0, "", "\r\n", {"", ""},
       {EditEvent::kLineEnded}},
  };
  for (const OneCase& c : cases) {
    SCOPED_TRACE(c.name);
    LineEditor editor(c.one);
    Played p = play(editor, c.steps);
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(editor.text(), c.text);
    EXPECT_EQ(p.screens.remote, c.remote);
    if (!c.screen.empty()) {
      EXPECT_EQ(p.screens.screen(), c.screen);
    }
    EXPECT_EQ(p.events, c.events);
    EXPECT_EQ(editor.current(), 0);
  }
}

TEST(LineEditor, TheWrapLeavesTheCursorAfterTheCarriedWord) {
  EditLines lines;
  Played p = play(lines, kEditMessage, {remote(rep(64, 'a') + " hello")});
  EXPECT_EQ(p.events, std::vector<EditEvent>{EditEvent::kWrapped});
  EXPECT_FALSE(p.result);
  // Row 2 starts with its prompt, then the five characters; the field
  // starts after the prompt and the cursor stands after "hello".
  EXPECT_EQ(p.screens.screen(), (std::vector<std::string>{" 1[" + rep(64, 'a'), " 2[hello"}));
  EXPECT_EQ(p.screens.start_column, 3);
  EXPECT_EQ(p.screens.row, 1);
  EXPECT_EQ(p.screens.column, 8);

  // The next key goes on after the carried word on both screens.
  LineEditor editor(lines, kMessageWidth, kEditMessage);
  EditOutput out;
  lines = {};
  editor.start(out);
  for (char c : rep(64, 'a') + " hello") editor.remote_byte(static_cast<std::uint8_t>(c), out);
  EXPECT_EQ(editor.current(), 1);
  EXPECT_EQ(editor.carried(), 5);
  out.ops.clear();
  editor.remote_byte('!', out);
  EXPECT_EQ(lines[1], "hello!");
}

TEST(LineEditor, TheTimeOutStartsOnTheFirstQuietPassAfterAKey) {
  EditLines lines;
  LineEditor editor(lines, kChatWidth, kEditChat);
  EditOutput out;
  editor.start(out);
  EXPECT_TRUE(editor.quiet());
  EXPECT_FALSE(editor.quiet());  // still running from the pass before
  editor.remote_byte(1, out);    // an ignored byte counts as a key
  EXPECT_TRUE(editor.quiet());
  EXPECT_FALSE(editor.quiet());
  editor.local_key(pc_key::kExtended, pc_key::kF1 + 3, out);
  EXPECT_TRUE(editor.quiet());
  EXPECT_EQ(editor.deadline_passed(out), EditEvent::kTimeOutNoted);
  EXPECT_TRUE(editor.quiet());  // the chat's time-out starts again
  EXPECT_FALSE(editor.result());
}

TEST(LineEditor, NothingHappensAfterTheEnd) {
  EditLines lines;
  LineEditor message(lines, kMessageWidth, kEditMessage);
  LineEditor one(OneLine{5, kEchoChars, false});
  for (LineEditor* editor : {&message, &one}) {
    EditOutput out;
    editor->start(out);
    editor->remote_byte('\r', out);
    const auto result = editor->result();
    ASSERT_TRUE(result);
    out.ops.clear();
    EXPECT_EQ(editor->remote_byte('x', out), EditEvent::kNone);
    EXPECT_EQ(editor->local_key(pc_key::kExtended, pc_key::kF1, out), EditEvent::kNone);
    EXPECT_EQ(editor->deadline_passed(out), EditEvent::kNone);
    EXPECT_EQ(editor->told_to_end(out), EditEvent::kNone);
    EXPECT_EQ(editor->carrier_lost(), EditEvent::kNone);
    EXPECT_FALSE(editor->quiet());
    EXPECT_TRUE(out.ops.empty());
    EXPECT_EQ(editor->result(), result);
  }
  EXPECT_EQ(message.result(), -1);
  EXPECT_EQ(one.result(), 0);
  EXPECT_EQ(one.text(), "");
}

TEST(LineEditor, AWidthBeyondTheBufferIsCutToIt) {
  EditLines lines;
  Played p = play(lines, kEditChat, {remote(rep(90, 'q')), kF1}, 200);
  EXPECT_EQ(lines[0], rep(84, 'q'));  // one long word: no wrap
  EXPECT_EQ(lines[1], rep(6, 'q'));
  EXPECT_EQ(p.result, 0);
}

TEST(WrapTail, MovesThePartialLastWord) {
  struct Case {
    std::string line;
    std::string next;
    int moved;
    std::string line_after;
    std::string next_after;
  };
  const Case cases[] = {
      {"aaaa bbbb", "", 4, "aaaa ", "bbbb"},
      {"aaaa bbbb ", "", 0, "aaaa bbbb ", ""},
      {"aaaa bbbb.", "", 0, "aaaa bbbb.", ""},
      {"abc", "", 0, "abc", ""},
      {"", "", 0, "", ""},
      {"x " + rep(19, 'c'), "", 19, "x ", rep(19, 'c')},
      {"x " + rep(20, 'c'), "", 0, "x " + rep(20, 'c'), ""},
      {"x don't", "", 5, "x ", "don't"},
      {"x 'quoted'", "", 8, "x ", "'quoted'"},  // apostrophes are word characters
      {"end.Next", "", 4, "end.", "Next"},
      {"a(b)c", "", 1, "a(b)", "c"},
      {"at @home", "", 4, "at @", "home"},
      {"x ~tilde", "", 5, "x ~", "tilde"},
      {"aa bb", "zzzzzz", 2, "aa ", "bbzzzz"},  // a next line not empty: its start is overwritten
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    BoundedText<84> line(c.line);
    BoundedText<84> next(c.next);
    EXPECT_EQ(wrap_tail(line, next), c.moved);
    EXPECT_EQ(line.str(), c.line_after);
    EXPECT_EQ(next.str(), c.next_after);
  }
}

}  // namespace
