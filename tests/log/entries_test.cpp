#include "log/entries.h"

#include <gtest/gtest.h>

namespace {
// The last field is the weekday counted from Sunday as 0, so 2 prints Tue and has to be kept in
// step with the date by hand.
const WallTime kNoon{1994, 3, 8, 12, 0, 7, 2};  // "Tue Mar 08 12:00:07 1994"
}

TEST(LogEntries, BlockOpeningLines) {
  EXPECT_EQ(logon_entry("JOHN", "SMITH", false, 2400, kNoon),
            "\nJOHN SMITH on at 2400 on Tue Mar 08 12:00:07 1994\n");
  // A local logon leaves the rate out of the line although 2400 is still passed.
  EXPECT_EQ(logon_entry("JOHN", "SMITH", true, 2400, kNoon),
            "\nJOHN SMITH on locally on Tue Mar 08 12:00:07 1994\n");
  // 115200 does not fit in 16 bits; cut to that size it would print as 49664.
  EXPECT_EQ(logon_entry("A", "B", false, 115200, kNoon), "\nA B on at 115200 on Tue Mar 08 12:00:07 1994\n");
  EXPECT_EQ(event_start_entry(0, kNoon), "\nExecuting Call Event #1 on Tue Mar 08 12:00:07 1994\n");
}

TEST(LogEntries, LogoffLineForEveryReason) {
  struct Case {
    // A plain int, so that -1 and 99 can be cast in; both must fall back to the text of code 5.
    int code;
    const char* text;
  };
  const Case cases[] = {
      {0, "\tOff normally on Tue Mar 08 12:00:07 1994\n"},
      {1, "\tOff abnormally on Tue Mar 08 12:00:07 1994\n"},
      {2, "\tFell asleep on Tue Mar 08 12:00:07 1994\n"},
      {3, "\tEvent concluded on Tue Mar 08 12:00:07 1994\n"},
      {5, "\tUnknown logoff on Tue Mar 08 12:00:07 1994\n"},
      {6, "\tWarm Boot executed on Tue Mar 08 12:00:07 1994\n"},
      {7, "\tCorvalen execution stopped via QUIT on Tue Mar 08 12:00:07 1994\n"},
      {-1, "\tUnknown logoff on Tue Mar 08 12:00:07 1994\n"},
      {99, "\tUnknown logoff on Tue Mar 08 12:00:07 1994\n"},
  };
  for (const Case& c : cases) {
    auto text = logoff_entry(static_cast<LogoffReason>(c.code), kNoon);
    ASSERT_TRUE(text.has_value()) << c.code;
    EXPECT_EQ(*text, c.text) << c.code;
  }
  // An empty optional, not an empty string, says that the block closes without a logoff line.
  EXPECT_FALSE(logoff_entry(kLogoffNoEntry, kNoon).has_value());
}

TEST(LogEntries, EntriesOfTheCommandsAndTheCallEvent) {
  struct Case {
    LogEntry entry;
    std::initializer_list<std::string_view> values;
    const char* text;
  };
  const Case cases[] = {
      {LogEntry::kNoSuchUser, {}, "\tNo such user account!\n"},
      {LogEntry::kPasswordFailure, {}, "\tPassword failure!\n"},
      {LogEntry::kTypeAttempted, {"CORVALEN.CFG"}, "\tType (view) of CORVALEN.CFG attempted."},
      {LogEntry::kDownloadSuccessful, {"GAME.ZIP"}, "\tDownload of GAME.ZIP successful\n"},
      {LogEntry::kDownloadFailed, {"GAME.ZIP"}, "\tDownload of GAME.ZIP failed\n"},
      {LogEntry::kDownloadUsing, {"GAME.ZIP", " ZMODEM "}, "\tDownload of GAME.ZIP using ZMODEM \n"},
      {LogEntry::kDownloadAttempted, {"CVREMOTE.BAT"}, "\tDownload of CVREMOTE.BAT attempted."},
      {LogEntry::kUploadSuccessful, {"NEW.TXT"}, "\tUpload of NEW.TXT successful\n"},
      {LogEntry::kUploadFailed, {"NEW.TXT"}, "\tUpload of NEW.TXT failed\n"},
      {LogEntry::kUploadUsing, {"NEW.TXT", " Kermit "}, "\tUpload of NEW.TXT using Kermit \n"},
      {LogEntry::kUploadAttempted, {"CORVALEN.LOG"}, "\tUpload of CORVALEN.LOG attempted."},
      {LogEntry::kUploadRefused, {"cvremote.bat"}, "\tUpload of cvremote.bat refused\n"},
      {LogEntry::kUploadProgramFailed, {"BIG.BIN"}, "\tUpload of BIG.BIN failed!\n"},
      {LogEntry::kConnectFailure, {}, "\tConnect failure!\n"},
      {LogEntry::kLogonFailure, {}, "\tLogon failure!\n"},
      {LogEntry::kSourceUnopened, {"C:\\OUT\\A.TXT"}, "\tUnable to open source file C:\\OUT\\A.TXT\n"},
      {LogEntry::kDestinationUnopened, {"C:\\IN\\B.TXT"}, "\tUnable to open destination file C:\\IN\\B.TXT\n"},
      {LogEntry::kNotFound, {"B.TXT"}, "\tB.TXT not found\n"},
      {LogEntry::kEventUploadFailed, {"A.TXT"}, "\tUpload of A.TXT failed!\n"},
      {LogEntry::kEventDownloadFailed, {"B.TXT"}, "\tDownload of B.TXT failed!\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(log_entry(c.entry, c.values), c.text);
}

TEST(LogEntries, ValuesAreTakenAsTheyAreNeverAsFormats) {
  EXPECT_EQ(log_entry(LogEntry::kNotFound, {"%s%d%n"}), "\t%s%d%n not found\n");
  // A missing second value counts as empty, which also drops the space after "using".
  EXPECT_EQ(log_entry(LogEntry::kDownloadUsing, {"X"}), "\tDownload of X using\n");
}
