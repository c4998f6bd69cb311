/*
 * Checks the caller's line input and output routines, and the splitting of a line into words, on a
 * simulated host. A test first queues bytes on the line or keys at the keyboard, some for a later
 * moment of the simulated clock, and then makes the reading call, which consumes them. It compares
 * the status, the text read, the bytes that left the port and the characters on the console.
 */
#include "input/caller_io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "machine/keyboard.h"
#include "real/tty/terminal_signals.h"
#include "sim/sim_host.h"
#include "sim/sim_operator.h"

namespace {

using testing::HasSubstr;

// The host's port on the simulated line, the caller's bytes sent straight
// onto it, and the operator at the keyboard.
struct CallerIo : testing::Test {
  CallerIo() : keys(host.sim.console, host.sim.clock) {
    host.sim.machine.keyboard = keys;
    host.sim.add_source(&keys, [this] { return keys.activity(); });
    host.sim.line.set_carrier(true);
  }
  HostState& hs() { return *host.hs; }
  SimLine& line() { return host.sim.line; }
  // What left the port, once the transmit ring has emptied.
  std::string sent() {
    port_wait_sent(hs(), host.port());
    return host.sim.line.sent();
  }
  // Gives 0 for a line ended by Enter, or by F1 in a remote session, and -1 for a time-out, a
  // watched carrier that is lost or a host told to end. What was read is in text either way.
  std::int16_t read(std::int16_t m, std::int16_t echo, std::int32_t timeout = 60000) {
    return read_line(hs(), m, text, echo, timeout);
  }

  // Must stand before keys: members are built in the order declared, and the constructor of keys
  // is given host's console and clock.
  SimHost host;
  SimOperator keys;
  std::string text;
};

// say passes its text to both ends unchanged, but say_newlines sends CR LF to the line and only LF
// to the console. The arguments 2, 1 give two line ends and then one bell.
TEST_F(CallerIo, SayGoesToBothEndsUnlessLocal) {
  say(hs(), "\tHello\r\n");
  say_newlines(hs(), 2, 1);
  EXPECT_EQ(sent(), "\tHello\r\n\r\n\r\n\a");
  EXPECT_EQ(host.sim.console.text(), "\tHello\r\n\n\n\a");

  line().clear_sent();
  hs().session.local_mode = 1;
  say(hs(), "local\r\n");
  say_newlines(hs(), 1, 1);
  EXPECT_EQ(sent(), "");
  EXPECT_THAT(host.sim.console.text(), HasSubstr("local\r\n\n\a"));
}

TEST_F(CallerIo, LineEditingAndEcho) {
  struct Case {
    const char* name;
    std::int16_t m;
    std::int16_t echo;
    std::string typed;
    std::string line;
    std::string echoed;  // what the caller's screen got, the closing line end included
  };
  // On a full line each further key replaces the last character: with m 5, X after hello sends a
  // backspace and X, then Y does the same, leaving hellY. A backspace sends three bytes (back,
  // blank, back) to wipe one character, and nothing in the mode without echo.
  const Case cases[] = {
      {"a second key replaces the only one", 1, kEchoChars, "ab\r", "b", "a\bb\r\n"},
      {"m characters fill the line exactly", 5, kEchoChars, "hello\r", "hello", "hello\r\n"},
      {"a full line keeps overwriting its last character", 5, kEchoChars, "helloXY\r", "hellY",
       "hello\bX\bY\r\n"},
      {"backspace at the start sends nothing", 5, kEchoChars, "\b\r", "", "\r\n"},
      {"nor in any echo mode", 5, kEchoStars, "\b\r", "", "\r\n"},
      {"backspace in the middle", 5, kEchoChars, "ab\bc\r", "ac", "ab\b \bc\r\n"},
      {"backspace on a full line clears the last, then the one before", 3, kEchoChars, "abc\b\bX\r", "aX",
       "abc\b \b\b \bX\r\n"},
      {"asterisks for a password", 9, kEchoStars, "pw\r", "pw", "**\r\n"},
      {"no echo", 1, kEchoNone, "x\r", "x", "\r\n"},
      {"no echo: nothing for an overwrite or a backspace either", 1, kEchoNone, "xy\bz\b\b\r", "", "\r\n"},
      {"control, 8-bit, NUL and LF bytes are ignored", 20, kEchoChars,
       std::string("a\x00" "b\x01\n\xe9\xff" "c\r", 10), "abc", "abc\r\n"},
      // Today's terminals send DEL for their Backspace key.
      {"DEL from the caller is a backspace", 5, kEchoChars, "ab\x7f" "c\r", "ac", "ab\b \bc\r\n"},
      {"in a password too", 9, kEchoStars, "secrex\x7f" "t\r", "secret", "******\b \b*\r\n"},
      {"an ANSI sequence leaves its printable part", 20, kEchoChars, "\x1b[1;31mA\r", "[1;31mA", "[1;31mA\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line().clear_sent();
    line().send(c.typed);
    EXPECT_EQ(read(c.m, c.echo), 0);
    EXPECT_EQ(text, c.line);
    EXPECT_EQ(sent(), c.echoed);
  }
}

TEST_F(CallerIo, TheTimeOutIsThePauseBetweenKeys) {
  // Nothing at all: -1 after the time-out, with the line ended on screen.
  std::int64_t start = host.sim.now();
  EXPECT_EQ(read(60, kEchoChars), -1);
  EXPECT_GE(host.since(start), 60000);
  EXPECT_LT(host.since(start), 61000);
  EXPECT_EQ(sent(), "\r\n");

  // Keys that are ignored still count: a control byte at 50 s and 100 s,
  // a function key at 150 s, then the time-out 60 s after that.
  line().clear_sent();
  start = host.sim.now();
  line().send("ab", start);
  line().send("\x01", start + 50000);
  line().send("\x1b", start + 100000);
  // F1 itself would end a remote read with an empty line, so the next key code is used. As the
  // last key, at 150 s, it puts the time-out at 150 + 60 = 210 s.
  keys.wait(150000).press_extended(pc_key::kF1 + 1);
  EXPECT_EQ(read(60, kEchoChars), -1);
  EXPECT_GE(host.since(start), 210000);
  EXPECT_LT(host.since(start), 211000);
  EXPECT_EQ(text, "ab");  // what was typed stays
  EXPECT_EQ(sent(), "ab\r\n");
}

// The hang-up at 5 s ends the read long before the minute is over and, unlike a time-out, sends no
// line end.
TEST_F(CallerIo, ALostCarrierEndsTheLineAtOnceWhenWatched) {
  hs().settings.carrier_watch = 1;
  std::int64_t start = host.sim.now();
  line().send("ab", start);
  host.sim.caller.wait(5000).then([this] { line().set_carrier(false); });
  EXPECT_EQ(read(60, kEchoChars), -1);
  EXPECT_LT(host.since(start), 6000);
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(sent(), "ab");  // no line end
  EXPECT_EQ(hs().session.carrier_present, 0);

  // Unwatched, the line waits for its time-out.
  hs().settings.carrier_watch = 0;
  start = host.sim.now();
  EXPECT_EQ(read(60, kEchoChars), -1);
  EXPECT_GE(host.since(start), 60000);
}

TEST_F(CallerIo, AHostToldToEndTakesTheTimeOutAtOnce) {
  std::int64_t start = host.sim.now();
  line().send("ab");
  // The signal at 3 s cuts a time-out of 120 s short, but the read still ends like one: -1, the
  // typed text kept and a line end sent.
  host.sim.caller.wait(3000).then([this] { host.sim.termination_signal = SIGTERM; });
  EXPECT_EQ(read(60, kEchoChars, 120000), -1);
  EXPECT_LT(host.since(start), 4000);
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(sent(), "ab\r\n");
}

// F1 throws the input away and returns 0, so by status and text it looks the same as Enter on an
// empty line.
TEST_F(CallerIo, F1InARemoteSessionRingsAndEndsTheInputEmpty) {
  keys.press_extended(pc_key::kF1);
  line().send("ab");
  keys.wait(100);  // the caller's bytes first
  EXPECT_EQ(read(60, kEchoChars), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(sent(), "\a");
  EXPECT_EQ(host.sim.console.text(), "\a");
  EXPECT_EQ(hs().settings.chat_enabled, 1);
}

TEST_F(CallerIo, F1InALocalSessionTogglesChat) {
  hs().session.local_mode = 1;
  keys.type("x").press_extended(pc_key::kF1).type("y\r");
  EXPECT_EQ(read(60, kEchoChars), 0);
  EXPECT_EQ(text, "xy");
  EXPECT_EQ(hs().settings.chat_enabled, 0);
  EXPECT_EQ(sent(), "");
}

TEST_F(CallerIo, ALocalSessionStillReadsThePort) {
  hs().session.local_mode = 1;
  line().send("hi\r");
  EXPECT_EQ(read(60, kEchoChars), 0);
  EXPECT_EQ(text, "hi");
  EXPECT_EQ(sent(), "");  // no echo goes out
  EXPECT_EQ(host.sim.console.text(), "hi\n");
}

TEST_F(CallerIo, DelAtTheHostsKeyboardIsIgnoredAsBefore) {
  keys.type("ab\x7f\r");
  EXPECT_EQ(read(60, kEchoChars), 0);
  EXPECT_EQ(text, "ab");
}

TEST_F(CallerIo, AKeyAtTheHostDoesNotSwallowTheCallersByte) {
  keys.type("a");
  line().send("b\r");
  EXPECT_EQ(read(60, kEchoChars), 0);
  EXPECT_EQ(text, "ab");
}

TEST_F(CallerIo, EchoThatDoesNotFitIsDroppedButTheLineIsKept) {
  line().set_accepting(false);  // a stalled line: the transmit ring fills
  host.sim.caller.wait(1000).then([this] { line().set_accepting(true); });
  line().send(std::string(1500, 'x') + "\r");
  EXPECT_EQ(read(70, kEchoChars), 0);
  EXPECT_EQ(text, std::string(70, 'x'));
  // 70 characters, then a backspace and the character for each further
  // key: only what fitted in the ring went out, then the line end.
  std::string echoed = std::string(70, 'x');
  while (echoed.size() < 1023) echoed += "\bx";
  // The ring takes 1023 bytes. After the first 70, 953 are left: 476 whole pairs of backspace and
  // x, and one lone backspace. The loop stops at 1024, so the last x is cut off.
  echoed.resize(1023);
  EXPECT_EQ(sent(), echoed + "\r\n");
}

TEST_F(CallerIo, LocalLineInput) {
  struct Case {
    const char* name;
    std::int16_t m;
    std::int16_t echo;
    std::string keys;
    std::string line;
    std::string shown;
  };
  // The console's record lists characters as printed, not the screen they leave: the overwrite
  // shows abc for the line ac, and a backspace leaves its blank in the text. Enter adds nothing,
  // unlike in read_line.
  const Case cases[] = {
      {"echoed as typed", 10, kEchoChars, "abc\r", "abc", "abc"},
      {"asterisks in any other mode", 10, 0, "abc\r", "abc", "***"},
      {"the tilde is not taken", 10, kEchoChars, "a~b\r", "ab", "ab"},
      {"a full line overwrites its last character", 2, kEchoChars, "abc\r", "ac", "abc"},
      {"backspace", 10, kEchoChars, "ab\bc\r", "ac", "ab c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.sim.console.clear();
    keys.type(c.keys);
    std::string got;
    read_local_line(hs(), c.m, got, c.echo);
    EXPECT_EQ(got, c.line);
    EXPECT_EQ(host.sim.console.text(), c.shown);
  }
  // An extended key is read whole and ignored, and nothing reaches the line.
  keys.type("a").press_extended(pc_key::kF1).type("b\r");
  std::string got;
  read_local_line(hs(), 10, got, kEchoChars);
  EXPECT_EQ(got, "ab");
  EXPECT_EQ(hs().settings.chat_enabled, 1);
  EXPECT_EQ(sent(), "");
}

// The result is where the next call should start, or 0 once no word is left. In the first row john
// fills 2 to 5 and smith begins at 9, so 9 is returned. A loop over the words must stop at 0, or
// it begins the line again.
TEST(NextWord, SplitsOnEverythingButLettersAndDigits) {
  struct Case {
    std::string line;
    std::int16_t start;
    std::string word;
    std::int16_t next;
  };
  const Case cases[] = {
      {"  john   smith", 0, "john", 9},
      {"  john   smith", 9, "smith", 0},
      {"", 0, "", 0},
      {"   ", 0, "", 0},
      {"John, Smith", 0, "John", 6},
      {"O'Neil", 0, "O", 2},
      {"john ", 0, "john", 0},
      {"a1b2-c3", 0, "a1b2", 5},
      {std::string("ab\0cd", 5), 0, "ab", 0},  // the line ends at its NUL
      {"x\xe9y", 0, "x", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Filled beforehand to show that a line without a word empties it.
    std::string word = "old";
    EXPECT_EQ(next_word(word, c.line, c.start), c.next);
    EXPECT_EQ(word, c.word);
  }
}

}  // namespace
