#include "input/local_input.h"

#include <gtest/gtest.h>

#include <csignal>

#include <array>
#include <string>

#include "screen/screen_fixture.h"

namespace {

struct ReadCase {
  const char* what;
  int m;
  std::string keys;
  std::string line;
};

TEST(ReadConsoleLine, EditsAsTyped) {
  const std::string bs = "\b";
  const ReadCase cases[] = {
      {"m = 1 keeps the last key", 1, "YN\r", "N"},
      {"RETURN alone", 1, "\r", ""},
      {"exactly m characters", 5, "abcde\r", "abcde"},
      {"a full line overwrites its last character", 3, "abcdef\r", "abf"},
      {"backspace", 5, "abc" + bs + "d\r", "abd"},
      {"backspace at the start", 5, bs + bs + "x\r", "x"},
      {"backspace on a full line clears its last character", 3, "abc" + bs + "z\r", "abz"},
      {"two backspaces on a full line", 3, "abc" + bs + bs + "z\r", "az"},
      {"tilde, control keys and CP437 ignored", 5, "a~\x01\x1b\x7f\x82\tb\r", "ab"},
      {"brace is the last printable accepted", 5, "}{ \r", "}{ "},
  };
  for (const ReadCase& c : cases) {
    ScreenHost h;
    h.keys.type(c.keys);
    EXPECT_EQ(read_console_line(h.hs, static_cast<std::int16_t>(c.m)), c.line) << c.what;
    EXPECT_EQ(h.keys.pending(), 0u) << c.what;
  }
}

TEST(ReadConsoleLine, EchoesOnTheConsoleWithoutANewline) {
  ScreenHost h;
  h.console.put_text("Name: ");
  h.keys.type("abc\b\bX\r");
  EXPECT_EQ(read_console_line(h.hs, 10), "aX");
  EXPECT_EQ(h.text_at(1, 1, 10), "Name: aX  ");
  EXPECT_EQ(h.console.where_x(), 9);
  EXPECT_EQ(h.console.where_y(), 1);
}

TEST(ReadConsoleLine, FullLineShowsItsOverwrittenLastCharacter) {
  ScreenHost h;
  h.keys.type("abcdef\b\r");
  EXPECT_EQ(read_console_line(h.hs, 3), "ab");
  EXPECT_EQ(h.text_at(1, 1, 4), "ab  ");
  EXPECT_EQ(h.console.where_x(), 3);
}

TEST(ReadConsoleLine, ExtendedKeysAreReadWholeAndAltCRunsTheShell) {
  ScreenHost h;
  static int shells = 0;
  shells = 0;
  h.hs.operator_keys.shell = [](HostState& hs) {
    ++shells;
    // The shell saves and restores the screen; the prompt carries on after it.
    screen_open_window(hs, 1, 1, 25, 80, 7, 7, 11);
    hs.machine->console->put_text("C:\\>exit");
    screen_close_window(hs);
  };
  h.keys.type("ab");
  h.keys.press_extended(pc_key::kAltC);
  h.keys.press_extended(pc_key::kF1);
  h.keys.press_extended('c');  // a scan code that happens to be a letter's code
  h.keys.type("c\r");
  EXPECT_EQ(read_console_line(h.hs, 10), "abc");
  EXPECT_EQ(shells, 1);
  EXPECT_EQ(h.text_at(1, 1, 4), "abc ");
}

TEST(ReadConsoleLine, AltCWithoutAShellIsIgnored) {
  ScreenHost h;
  h.keys.type("a");
  h.keys.press_extended(pc_key::kAltC);
  h.keys.type("\r");
  EXPECT_EQ(read_console_line(h.hs, 4), "a");
}

TEST(ReadConsoleLine, FillsABoundedBufferWithinItsCapacity) {
  ScreenHost h;
  BoundedText<12> name;
  h.keys.type("CORVALEN.DOCS.TXT\r");
  read_console_line(h.hs, 12, name);
  EXPECT_EQ(name, "CORVALEN.DOT");
  BoundedText<1> answer;
  h.keys.type("yes\r");
  read_console_line(h.hs, 40, answer);  // never more than the buffer holds
  EXPECT_EQ(answer, "s");
}

TEST(ReadConsoleLine, EndsWhenNoOneTypesAndTheHostIsToldToEnd) {
  ScreenHost h;
  NullKeyboard no_keys;
  h.machine.keyboard = no_keys;
  h.sim.termination_signal = SIGTERM;
  EXPECT_EQ(read_console_line(h.hs, 5), "");
}

TEST(StripLineEnd, CutsAtTheFirstLineEndWithinReach) {
  struct Case {
    std::string in;
    int n;
    std::string out;
  };
  const Case cases[] = {
      {"text\r\n", 6, "text"},
      {"text\n", 5, "text"},
      {"text", 4, "text"},      // position n is the terminator
      {"ab\rcd\r\n", 2, "ab"},  // position 2 is looked at
      {"ab\r\n", 1, "ab\r\n"},  // positions 0 and 1 only
      {"\r\n", 0, ""},
      {"abc", 40, "abc"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    strip_line_end(static_cast<std::int16_t>(c.n), s);
    EXPECT_EQ(s, c.out) << c.n;
  }
  BoundedText<84> line("Mon Jan 01 00:00:00 1990\n");
  strip_line_end(static_cast<std::int16_t>(line.size()), line);
  EXPECT_EQ(line, "Mon Jan 01 00:00:00 1990");
}

TEST(ZeroFill, ClearsTheFirstBytesOnly) {
  std::array<std::uint8_t, 6> b = {1, 2, 3, 4, 5, 6};
  zero_fill(3, b);
  EXPECT_EQ(b, (std::array<std::uint8_t, 6>{0, 0, 0, 4, 5, 6}));
  zero_fill(100, b);  // never past the buffer
  EXPECT_EQ(b, (std::array<std::uint8_t, 6>{}));
  std::array<char, 3> c = {'a', 'b', 'c'};
  zero_fill(0, c);
  zero_fill(-5, c);
  EXPECT_EQ(c[0], 'a');
  BoundedText<84> line("chat line");
  zero_fill(10, line);
  EXPECT_TRUE(line.empty());
}

}  // namespace
