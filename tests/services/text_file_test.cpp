/*
 * Checks how a text file is sent to the caller: its line ends, the characters that cut it short,
 * the pauses, the splitting of long lines and the questions between messages. The fixture answers
 * the line and marks the received stream; a test then writes a file, calls show_text_file in plain
 * or message mode and compares what got() returns. Answers to prompts are scripted before the
 * call, which does not return while it waits for them.
 */
#include "services/text_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "sim/sim_session.h"
#include "state/host_state.h"

namespace {

using testing::HasSubstr;

struct TextFile : testing::Test {
  TextFile() : host(sim_config("USER:JOHN SMITH SECRET 5\n")) {
    host.answer();
    from = host.mark();
  }
  std::string got() { return host.received_from(from); }
  static std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  SimSession host;
  std::size_t from = 0;
};

TEST_F(TextFile, AMissingFileSendsNothing) {
  EXPECT_EQ(show_text_file(host.hs, "CORVALEN.WEL", kTextPlain), -1);
  EXPECT_EQ(got(), "");
}

TEST_F(TextFile, LinesGoOutWithCrLfWhateverTheFileHas) {
  host.write_file("CORVALEN.WEL", "one\r\ntwo\nthree");  // the last line has no line end
  // Filled beforehand so that the last check can show the call emptied it.
  ASSERT_TRUE(host.hs.response.assign("left over"));
  EXPECT_EQ(show_text_file(host.hs, "CORVALEN.WEL", kTextPlain), 0);
  // One line end goes out ahead of the text, and "three" gets the one that the file lacks.
  EXPECT_EQ(got(), "\r\none\r\ntwo\r\nthree\r\n");
  EXPECT_TRUE(host.hs.response.empty());
}

TEST_F(TextFile, CtrlZAndNulEndWhatIsShown) {
  // The length is given because the text holds a NUL, at which a plain C string would stop. NUL
  // drops the rest of its own line only, so "next" still goes out; Ctrl-Z ends the whole file.
  host.write_file("CORVALEN.WEL", std::string("ab\0cd\r\nnext\r\n\x1aunseen\r\n", 22));
  EXPECT_EQ(show_text_file(host.hs, "CORVALEN.WEL", kTextPlain), 0);
  EXPECT_EQ(got(), "\r\nab\r\nnext\r\n");
}

TEST_F(TextFile, AFileOf45LinesPausesAfterLines21And42) {
  // With a pause after every 21 lines, 45 lines give two, and the 3 left over end without another.
  std::string text;
  for (int i = 1; i <= 45; ++i) text += "line " + std::to_string(i) + "\r\n";
  host.write_file("CORVALEN.WEL", text);
  host.caller().expect("line 21\r\n\t\tPress <ENTER> to Continue...").type("\r")
      .expect("line 42\r\n\t\tPress <ENTER> to Continue...").type("\r");
  EXPECT_EQ(show_text_file(host.hs, "CORVALEN.WEL", kTextPlain), 0);
  EXPECT_EQ(count(got(), "Press <ENTER>"), 2u);
  EXPECT_TRUE(host.caller().done());
  EXPECT_FALSE(host.caller().failed());
}

TEST_F(TextFile, ALongLineComesInPiecesOf255) {
  // The 300 characters split into 255 and 45, and the 255 into three runs of 83 and one of 6.
  host.write_file("CORVALEN.BUL", std::string(300, 'x') + "\r\n");
  EXPECT_EQ(show_text_file(host.hs, "CORVALEN.BUL", kTextPlain), 0);
  // Each piece is sent in one call, so the line sender breaks it after
  // every 83 characters.
  std::string piece1 = std::string(83, 'x') + "\r\n" + std::string(83, 'x') + "\r\n" + std::string(83, 'x') +
                       "\r\n" + std::string(6, 'x') + "\r\n";
  std::string piece2 = std::string(45, 'x') + "\r\n";
  EXPECT_EQ(got(), "\r\n" + piece1 + piece2);
}

TEST_F(TextFile, MessageModeAsksBetweenMessages) {
  host.write_file("MAIL.CV", "From A\r\nfirst\r\n.\r\nFrom B\r\nsecond\r\n.\r\nFrom C\r\nthird\r\n.\r\n");
  // Return goes on to the second message and N stops before the third.
  host.caller().expect("Continue?").type("\r").expect("Continue?").type("N\r");
  EXPECT_EQ(show_text_file(host.hs, "MAIL.CV", kTextMessage), 0);
  std::string out = got();
  // The line with the single dot ends a message and is not shown; a blank line and the question
  // take its place.
  EXPECT_THAT(out, HasSubstr("\r\n\r\n\r\n\r\n\r\nFrom A\r\nfirst\r\n\r\n\t\tContinue? ({Y}/[N]) \r\n"));
  EXPECT_THAT(out, HasSubstr("second"));
  EXPECT_EQ(out.find("third"), std::string::npos);
  EXPECT_EQ(count(out, "Continue?"), 2u);
}

TEST_F(TextFile, TheLastMessageEndsWithoutAQuestion) {
  host.write_file("MAIL.CV", "only\r\n.\r\n");
  EXPECT_EQ(show_text_file(host.hs, "MAIL.CV", kTextMessage), 0);
  // A dot with nothing after it brings no question, so no answer is scripted here.
  EXPECT_EQ(got(), "\r\n\r\n\r\n\r\n\r\nonly\r\n\r\n");
}

}  // namespace
