/*
 * Replays short transcripts against the tracker that tells the host's own text coming back on the
 * line from what a caller types. A table of steps goes through one LineEcho in order, so what
 * earlier steps sent decides what a later delivery is left with. The first test expects returned
 * text to be dropped from some point on; the second expects a caller's keys to survive even where
 * they match text the host has shown.
 */
#include "comm/line_echo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One step of a transcript: the host sends, an input begins to read, or the
// line delivers bytes (and what the host is left with).
struct Step {
  enum Kind { kSent, kReading, kReceived, kForget } kind;
  std::string bytes;
  std::string kept = {};
};

Step sent(std::string b) { return {Step::kSent, std::move(b)}; }
Step reading() { return {Step::kReading, {}}; }
Step received(std::string b, std::string kept) { return {Step::kReceived, std::move(b), std::move(kept)}; }
// With one argument the delivery is expected to be kept whole, as input.
Step received(const std::string& b) { return received(b, b); }
Step forget() { return {Step::kForget, {}}; }

void play(const std::vector<Step>& steps) {
  LineEcho echo;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    std::vector<std::uint8_t> bytes(s.bytes.begin(), s.bytes.end());
    switch (s.kind) {
      case Step::kSent: line_echo_sent(echo, bytes.data(), bytes.size()); break;
      // Passing the tracker's current sent_end makes the input begin after everything the earlier
      // steps sent.
      case Step::kReading: line_echo_reading(echo, echo.sent_end); break;
      case Step::kForget: line_echo_forget(echo); break;
      case Step::kReceived: {
        // The take works in place: it returns n, and the first n bytes of the buffer are what the
        // host still gets to read.
        const std::size_t n = line_echo_take(echo, bytes.data(), bytes.size());
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)), s.kept);
        break;
      }
    }
  }
}

const std::string kPage = "line one of the text\r\nline two of the text\r\nline three of the text\r\n";
const std::string kPrompt = "\t\tContinue? ({Y}/[N]) ";

// Recognition comes late, so the start of a returned run still counts as input. In the first case
// the 44 bytes up to the second line end are kept, and the third line and the prompt are dropped.
// Two line ends are not enough by themselves: in the fourth case 25 bytes are kept, four past the
// second line end.
TEST(LineEcho, WhatTheHostSentComingBackIsNoInput) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a page and its prompt come back: what follows the second line end is dropped",
       {sent(kPage + kPrompt), reading(),
        received(kPage + kPrompt, "line one of the text\r\nline two of the text\r\n")}},
      {"with one line end before the prompt, the run is the host's own once it reaches the prompt's end",
       {sent("one line\r\n" + kPrompt), reading(), received("one line\r\n" + kPrompt), sent("C"),
        received("C", "")}},
      {"and so is what the host answers to it while it reads, in any number",
       {sent(kPage + kPrompt), reading(), received(kPage + kPrompt, "line one of the text\r\nline two of the text\r\n"),
        sent("C"), sent("\bo"), received("C\bo", ""), sent("\b \b"), received("\b \b", "")}},
      {"the modem's own words end the run and are input; the echo after them is followed again",
       {sent(kPage + kPrompt), reading(), received(kPage + kPrompt, "line one of the text\r\nline two of the text\r\n"),
        sent("AT\r"), received("AT\r\r\nOK\r\n", "\r\nOK\r\n"), sent("more text\r\nand more\r\nagain\r\n"),
        reading(), received("more text\r\nand more\r\nagain\r\n", "more text\r\nand more\r\nagai")}},
      {"an echo of the host's own text before any input began is input",
       {sent(kPage + kPrompt), received(kPage + kPrompt)}},
      {"after the call is forgotten, its text coming back is input",
       {sent(kPage + kPrompt), reading(), forget(), received(kPage + kPrompt)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play(c.steps);
  }
}

TEST(LineEcho, ACallerWhoTypesWhatTheHostShowedKeepsEveryKey) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::string shown = "The quick brown fox jumps over the lazy dog\r\n";
  const std::string separator(40, '=');
  // Each key echoed as it comes, as a line input does.
  std::vector<Step> typed_twice;
  // The second round types the same 56 keys the host already echoed in the first, so each key
  // matches older output.
  for (int round = 0; round < 2; ++round) {
    // Each round at a prompt of its own.
    typed_twice.push_back(sent("\r\nAgain : "));
    typed_twice.push_back(reading());
    for (char c : "hahahahahaha\r\n" + separator + "\r\n") {
      // The key arrives before its echo is sent; swapping the two would turn the caller's typing
      // into an echo.
      typed_twice.push_back(received(std::string(1, c)));
      typed_twice.push_back(sent(std::string(1, c)));
    }
  }
  const Case cases[] = {
      {"a line pasted back with a bare CR",
       {sent(shown + "Enter string to be replaced : "), reading(),
        received("quick brown fox jumps over the lazy dog\r")}},
      {"even ended by CR LF, the text after it is the caller's",
       {sent(shown + "Enter string to be replaced : "), reading(),
        received("quick brown fox jumps over the lazy dog\r\nnew text\r\n")}},
      {"the same keys over and over, each echoed", typed_twice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play(c.steps);
  }
}

}  // namespace
