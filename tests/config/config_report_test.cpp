// What --check learns from the reader: the line of CORVALEN.CFG that the
// host's message is about, what is wrong there, and the lines it ignores.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "config/config_keywords.h"
#include "config_fixture.h"

namespace {

using testing::HasSubstr;

// Pairs the message the host shows with what the report says about its cause. The two can differ:
// a missing comma in ACCESS: stops the reading before the accounts, so the host says "No Users
// Defined" while the report points at the ACCESS: line.
struct ShownCase {
  const char* name;
  std::string text;
  std::string message;  // the host's own, as without the report
  // Counted from 1 as an editor would, with remarks and empty lines included and a long line
  // counted once. It is 0 when no line is to blame.
  int line;
  std::string_view keyword;
  // Empty when the line itself raised no message and the problem came out in a check made later,
  // such as FAX: together with RINGBACK:.
  std::string own;      // the line's own message
  // Matched as a substring, so an empty text matches whatever the report says and leaves the
  // reason unchecked.
  std::string why;      // a part of what is wrong
  // True when the reading ended at this line. Rows that leave out the two flags get false.
  bool stopped = false;
  // True when an account was refused because of a problem on an earlier line and not for its own
  // contents.
  bool after_earlier = false;
};

TEST_F(ConfigTest, TheShownMessageIsAboutItsLine) {
  const std::string head = "PORT:1\nBAUD:2400\nINIT:ATZ\nSTART:C:\\\n";
  const std::string user = "USER:JOHN SMITH SECRET 5\n";
  const ShownCase cases[] = {
      {"a stop before the accounts", head + "#\n\nACCESS:C:\\FILES 8\n" + user, "No Users Defined", 7, "ACCESS:",
       "Missing comma in ACCESS:", "no comma", true},
      {"long pieces count as one line", "#" + std::string(100, 'c') + "\nINIT:" + std::string(90, 'X') + "\nPORT:9\n",
       "Invalid COM Port", 3, "PORT:", "Invalid COM Port", "1 to 4", true},
      {"a blank before the speed", "PORT:1\nBAUD: 38400\nINIT:ATZ\n", "Invalid Baud Rate", 2, "BAUD:",
       "Invalid Baud Rate", "a blank after the colon", true},
      {"start without its drive", "PORT:1\nBAUD:2400\nINIT:ATZ\nSTART:HOST\n" + user,
       "No Start-Up directory assigned", 4, "START:", "", "drive letter"},
      {"no line of the keyword", valid_config("", ""), "No Users Defined", 0, "", "", "no USER: line was read"},
      {"equal mail names", valid_config("", "USER:JOHN SMITH A 1\nUSER:ANN B C 2\nUSER:john smithers D 3\n"),
       "Error in user mailfile names: User #1 and User #3", 7, "USER:", "", "line 5"},
      {"fax with ringback", valid_config("FAX:Y\nRINGBACK:Y\n"), "Cannot put FAX/Modem in Ringback mode", 6,
       "RINGBACK:", "", "line 5 sets FAX:Y"},
      {"isdn with hangup", valid_config("ISDN:Y\nHANGUP:ATH\n"), "Cannot define hangup string for ISDN", 6,
       "HANGUP:", "", "line 5 sets ISDN:Y"},
      {"event twice", valid_config("EVENT:0330\nEVENT:0400\n"), "Cannot define both an Event and a Timeout", 6,
       "EVENT:", "", "a second EVENT: or TIMEOUT: line"},
      {"event after a blank", valid_config("EVENT: 0330\n"), "Error in Event time", 5, "EVENT:", "",
       "a blank after the colon"},
      {"timeout of 60 minutes", valid_config("TIMEOUT:0060\n"), "Error in Event time", 5, "TIMEOUT:", "",
       "minutes 00 to 59"},
      {"a problem without a message", valid_config("FAX:Y\n") + "EVENT:0330\nEVENT:0400\n",
       "Fatal File Error!\r\n\r\n", 8, "EVENT:", "", "a second EVENT: or TIMEOUT: line"},
      {"an account refused after an earlier problem", valid_config("EXTERNAL:Zmodem,ZS\n"),
       "Error in user account #1", 6, "USER:", "Error in user account #1", "", true, true},
      {"a blank after USER:", valid_config("", "USER: JOHN SMITH SECRET 5\n"), "Error in user account #1", 5,
       "USER:", "Error in user account #1", "a blank after the colon", true},
      {"an account level above 10", valid_config("", "USER:JOHN SMITH SECRET 11\n"), "Error in user account #1", 5,
       "USER:", "Error in user account #1", "level 11", true},
      {"a transfer's protocol", valid_config() + "CALL:0300,ATDT1,A,B,C,2\nSEND:,X.TXT,3\n",
       "Invalid protocol in Call #1, Transfer #0", 7, "SEND:", "Invalid protocol in Call #1, Transfer #0",
       "1 (XModem) or 2 (1K-XModem)", true},
      {"a call at minute 60", valid_config() + "CALL:2360,ATDT1,A,B,C,2\n", "Error in Call Event #1", 6, "CALL:",
       "Error in Call Event #1", "minutes are 00 to 59", true},
      {"a personal root that is not there", valid_config() + "PERSONAL:C:\\NOHOME,5\n",
       "Error accessing Personal directory area!", 6, "PERSONAL:", "", ""},
  };
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_reported(c.text), 1);
    EXPECT_EQ(message(), c.message);
    EXPECT_TRUE(report_.read);
    const ConfigNote& shown = report_.shown;
    EXPECT_EQ(shown.at.line, c.line);
    EXPECT_EQ(shown.at.keyword, c.keyword);
    EXPECT_EQ(shown.message, c.own);
    EXPECT_THAT(shown.why, HasSubstr(c.why));
    EXPECT_EQ(shown.stopped, c.stopped);
    EXPECT_EQ(shown.after_earlier, c.after_earlier);
  }
}

TEST_F(ConfigTest, AMissingFileIsAboutTheBootDirectory) {
  console_.clear();
  EXPECT_EQ(config_read(hs_, 1, &report_), 1);
  EXPECT_EQ(report_.shown.at.line, 0);
  EXPECT_THAT(report_.shown.why, HasSubstr("none in the boot directory C:\\ (" + root_.string()));
}

TEST_F(ConfigTest, EveryRefusedLineIsNoted) {
  ASSERT_EQ(read_reported(valid_config("EXTERNAL:Zmodem,ZS\nPERSONAL:C:\\" + std::string(60, 'P') + ",5\n")), 1);
  ASSERT_EQ(report_.notes.size(), 3u);
  EXPECT_EQ(report_.notes[0].at.line, 5);
  EXPECT_EQ(report_.notes[0].message, "Error in External Protocol #1");
  EXPECT_FALSE(report_.notes[0].stopped);
  EXPECT_EQ(report_.notes[1].at.line, 6);
  // The drive part and 60 letters make 63 characters. The whole line has 74, so it still fits in
  // one piece and its length is judged with the level present.
  EXPECT_THAT(report_.notes[1].why, HasSubstr("63 characters, at most 54"));
  EXPECT_EQ(report_.notes[2].at.line, 7);
  EXPECT_TRUE(report_.notes[2].after_earlier);
  EXPECT_TRUE(report_.notes[2].stopped);
}

// Ignored lines are noted without making the file fail, so the read must return 0.
TEST_F(ConfigTest, LinesOfNoKeywordAreNoted) {
  using Kind = ConfigOddLine::Kind;
  const std::string text = "RINGBAK:N\n ISDN:Y\n\n   \n  # an indented note\nhello world\n#" + std::string(100, 'c') +
                           "\nINIT:" + std::string(90, 'X') + "\n#" + std::string(74, 'c') + "DBUG\n" +
                           valid_config();
  ASSERT_EQ(read_reported(text), 0) << console_.text();
  // The blank before ISDN: kept the line from being read as a keyword.
  EXPECT_EQ(hs_.settings.isdn, 0);
  EXPECT_EQ(hs_.settings.debug, 1);  // the rest of the long comment
  struct Expected {
    int line;
    Kind kind;
    std::string word;
    std::string_view keyword;
  };
  const Expected expected[] = {
      {1, Kind::kUnknown, "RINGBAK:", "RINGBACK:"}, {2, Kind::kBlankBefore, "", "ISDN:"},
      {6, Kind::kUnknown, "hello", ""},             {8, Kind::kLong, "", ""},
      {9, Kind::kLong, "", ""},
  };
  // Must hold before the loop, which uses the same index for both lists.
  ASSERT_EQ(report_.odd_lines.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(report_.odd_lines[i].line, expected[i].line);
    EXPECT_EQ(report_.odd_lines[i].kind, expected[i].kind);
    EXPECT_EQ(report_.odd_lines[i].word, expected[i].word);
    EXPECT_EQ(report_.odd_lines[i].keyword, expected[i].keyword);
  }
}

// Accepts small slips: a letter missing, added or swapped with its neighbour, a colon left out, or
// lower case. HANG: lacks two letters of HANGUP: and gets no suggestion, nor do CALLBACK: and the
// empty word, so that a wrong guess is not offered.
TEST(ConfigKeywords, TheNearestKeywordIsTheOneMeant) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"RINGBAK:", "RINGBACK:"}, {"ringbak:", "RINGBACK:"},     {"RECIEVE:", "RECEIVE:"}, {"UPLOADDIR:", "UPLOAD_DIR:"},
      {"USR:", "USER:"},         {"PORT", "PORT:"},             {"LOGS:", "LOG:"},        {"DOWNLAOD:", "DOWNLOAD:"},
      {"HELLO", ""},             {"CALLBACK:", ""},             {"HANG:", ""},            {"", ""},
  };
  for (const auto& [word, keyword] : cases) {
    SCOPED_TRACE(word);
    EXPECT_EQ(config_nearest_keyword(word), keyword);
  }
}

}  // namespace
