/*
 * Runs whole CORVALEN.CFG texts through the configuration reader and compares the settings,
 * tables, messages and directories that result. The tests share the fixture's host state hs_ and
 * console; read() returns 0 for an accepted text and 1 for a refused one. Many cases build on
 * valid_config(): its first argument adds lines before the accounts, its second replaces the
 * accounts, and text appended to the result follows them. That position matters, because a line
 * that stops the reading keeps later lines from counting. Separate tests cover path limits, a
 * missing file and exit times worked out from the clock.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config_fixture.h"

namespace {

using Check = std::function<void(const HostState&)>;

// One complete file that mixes remarks, upper and mixed case, and both ways to separate the parts
// of an account, commas for John and blanks for Mary.
TEST_F(ConfigTest, WorkedExampleReadsWithItsAccounts) {
  make_host_dir("HOST/FILES/PRIVATE");
  make_host_dir("HOST/UPLOAD");
  // The personal root has to be there before the read: a PERSONAL: line whose directory is missing
  // makes the reader refuse the file.
  make_host_dir("HOST/HOME");
  const char* text =
      "#-- line --\n"
      "PORT:2\n"
      "BAUD:19200,LOCK\n"
      "RINGBACK:N\n"
      "INIT:AT&F E0 S0=0\n"
      "HANGUP:ATH0\n"
      "#-- levels --\n"
      "SYSOP:10\n"
      "SHELL:10\n"
      "BOOT:10\n"
      "CHDIR:5\n"
      "LOG:Y\n"
      "START:C:\\HOST\\FILES\n"
      "ACCESS:C:\\HOST\\FILES\\PRIVATE,8\n"
      "ACCESS:DEFAULT,0\n"
      "UPLOAD_DIR:C:\\HOST\\UPLOAD,0\n"
      "PERSONAL:C:\\HOST\\HOME,5\n"
      "EVENT:0400\n"
      "USER:JOHN,SMITH,SECRET,10\n"
      "USER:Mary Jones Pass 4\n";
  // Stops the test on a refused file, since the values below would mean nothing, and prints the
  // console text because it holds the reader's message.
  ASSERT_EQ(read(text), 0) << console_.text();
  EXPECT_EQ(console_.text(), "");
  EXPECT_EQ(hs_.settings.com_port, 2);
  EXPECT_EQ(hs_.settings.irq_vector, 0);  // start-up takes the port's default
  EXPECT_EQ(hs_.settings.baud_rate, 19200);
  EXPECT_EQ(hs_.settings.baud_locked, 1);
  EXPECT_EQ(hs_.settings.ringback, 0);
  // The file holds the bare command; the reader appends the carriage return that ends it. The same
  // goes for the hangup string.
  EXPECT_EQ(hs_.settings.modem_init, "AT&F E0 S0=0\r");
  EXPECT_EQ(hs_.settings.modem_hangup, "ATH0\r");
  EXPECT_EQ(hs_.settings.hangup_defined, 1);
  EXPECT_EQ(hs_.settings.sysop_level, 10);
  EXPECT_EQ(hs_.settings.shell_level, 10);
  EXPECT_EQ(hs_.settings.boot_level, 10);
  EXPECT_EQ(hs_.settings.chdir_level, 5);
  EXPECT_EQ(hs_.settings.log_mode, 1);
  EXPECT_EQ(hs_.settings.startup_dir, "C:\\HOST\\FILES");
  // This is the index of the last stored rule and not a number of rules: one path gives 0.
  // ACCESS:DEFAULT takes no place in the table, as its level goes to default_access_level.
  // user_count below is a plain count, 2 for two accounts.
  ASSERT_EQ(hs_.tables.access_count, 0);
  EXPECT_EQ(hs_.tables.access_rules[0].path, "C:\\HOST\\FILES\\PRIVATE");
  EXPECT_EQ(hs_.tables.access_rules[0].level, 8);
  EXPECT_EQ(hs_.settings.default_access_level, 0);
  EXPECT_EQ(hs_.settings.upload_dir, "C:\\HOST\\UPLOAD");
  EXPECT_EQ(hs_.settings.upload_dir_set, 1);
  EXPECT_EQ(hs_.settings.personal_root, "C:\\HOST\\HOME");
  EXPECT_EQ(hs_.settings.personal_level, 5);
  // The four digits are hours and minutes, so 0400 gives 4 and 0. Mode 1 says that an exit time is
  // set; without one the mode is 0 and the hour -1.
  EXPECT_EQ(hs_.settings.event_hour, 4);
  EXPECT_EQ(hs_.settings.event_minute, 0);
  EXPECT_EQ(hs_.settings.event_mode, 1);
  ASSERT_EQ(hs_.tables.user_count, 2);
  // A mail name is the first and last name run together and cut to eight characters, with the case
  // kept: JOHN and SMITH give JOHNSMIT, Mary and Jones give MaryJone.
  EXPECT_EQ(hs_.tables.users[0].mail_name, "JOHNSMIT");
  EXPECT_EQ(hs_.tables.users[1].first_name, "Mary");
  EXPECT_EQ(hs_.tables.users[1].mail_name, "MaryJone");
  EXPECT_EQ(hs_.tables.users[1].level, 4);
  // The read itself makes the personal directory, for accounts that reach the level given in
  // PERSONAL:, here 5. John has 10 and gets one; Mary has 4 and does not.
  EXPECT_TRUE(host_dir_exists("HOST/HOME/JOHNSMIT"));
  EXPECT_FALSE(host_dir_exists("HOST/HOME/MARYJONE"));
  EXPECT_EQ(fs_.current_dir(), "C:\\");
}

// A whole file text that must be accepted, with a function that looks at the result. A function
// instead of one expected value lets a row compare several fields.
struct SettingCase {
  const char* name;
  std::string text;
  Check check;
};

// Covers defaults, ranges, separators and cut-offs of single values. The rows share hs_ and rely
// on read() starting from fresh settings: "no exit time" expects hour -1 directly after a row that
// set 3:30.
TEST_F(ConfigTest, SettingsFollowTheirValueRules) {
  // The reader takes a line in pieces of 75 characters and treats the next piece as a line of its
  // own. With 75 filler characters in front, IRQ:5 starts the second piece and takes effect.
  const std::string x75(75, 'x');
  // Also 75 characters, the # included, so the remark covers just the first piece and the keyword
  // behind it is obeyed.
  const std::string comment75 = "#" + std::string(74, 'c');
  // An IRQ number is stored with 8 added: 2, 5 and 7 become 10, 13 and 15. INIT: is cut at a #,
  // trimmed at the end and limited to 48 characters before the carriage return is added. START:
  // copies up to the first character that is not printable, so a tab or the byte E9 ends the path,
  // and a value without a drive leaves the earlier one in place.
  const SettingCase cases[] = {
      {"lower-case keyword", "port:3\nBAUD:2400\nINIT:ATZ\nSTART:C:\\\nUSER:A B C 1\n",
       [](const HostState& h) { EXPECT_EQ(h.settings.com_port, 3); }},
      {"mixed-case keyword", "Port:4\nBAUD:2400\nINIT:ATZ\nSTART:C:\\\nUSER:A B C 1\n",
       [](const HostState& h) { EXPECT_EQ(h.settings.com_port, 4); }},
      {"empty level", valid_config("BOOT:\n"), [](const HostState& h) { EXPECT_EQ(h.settings.boot_level, 0); }},
      {"blank before a level", valid_config("BOOT: 5\n"),
       [](const HostState& h) { EXPECT_EQ(h.settings.boot_level, 5); }},
      {"level too high, 11 kind", valid_config("BOOT:12\n"),
       [](const HostState& h) { EXPECT_EQ(h.settings.boot_level, 11); }},
      {"level too high, 0 kind", valid_config("UPLOAD:12\n"),
       [](const HostState& h) { EXPECT_EQ(h.settings.upload_level, 0); }},
      {"negative level", valid_config("VIEW:-1\nTYPE:-1\n"),
       [](const HostState& h) {
         // Levels out of range fall back in two ways. VIEW:, like BOOT: and CHDIR:, goes to 11,
         // one above the highest level an account can have; TYPE:, like UPLOAD:, goes to 0.
         EXPECT_EQ(h.settings.view_level, 11);
         EXPECT_EQ(h.settings.type_level, 0);
       }},
      {"each level keyword",
       valid_config("OVERWRITE:1\nSYSOP:2\nVIEW:3\nUPLOAD:4\nSHELL:5\nTYPE:6\nDOWNLOAD:7\nPRIVATE:8\nPUBLIC:9\n"),
       [](const HostState& h) {
         EXPECT_EQ(h.settings.overwrite_level, 1);
         EXPECT_EQ(h.settings.sysop_level, 2);
         EXPECT_EQ(h.settings.view_level, 3);
         EXPECT_EQ(h.settings.upload_level, 4);
         EXPECT_EQ(h.settings.shell_level, 5);
         EXPECT_EQ(h.settings.type_level, 6);
         EXPECT_EQ(h.settings.download_level, 7);
         EXPECT_EQ(h.settings.private_level, 8);
         EXPECT_EQ(h.settings.public_level, 9);
       }},
      {"ringback flag after a blank", valid_config("RINGBACK: Y\n"),
       [](const HostState& h) { EXPECT_EQ(h.settings.ringback, 0); }},
      {"ringback on", valid_config("RINGBACK:y\n"), [](const HostState& h) { EXPECT_EQ(h.settings.ringback, 1); }},
      {"ringback by default", valid_config(), [](const HostState& h) { EXPECT_EQ(h.settings.ringback, 1); }},
      {"lock after a blank", valid_config("BAUD:2400 LOCK\n"),
       [](const HostState& h) {
         EXPECT_EQ(h.settings.baud_rate, 2400);
         EXPECT_EQ(h.settings.baud_locked, 1);
       }},
      {"lock after a comma", valid_config("BAUD:115200,locked\n"),
       [](const HostState& h) {
         // What follows the separator need only begin with LOCK, in either case, so "locked"
         // counts as well.
         EXPECT_EQ(h.settings.baud_rate, 115200);
         EXPECT_EQ(h.settings.baud_locked, 1);
       }},
      {"two blanks before lock", valid_config("BAUD:9600  LOCK\n"),
       [](const HostState& h) {
         EXPECT_EQ(h.settings.baud_rate, 9600);
         // Just one separator is skipped. After two blanks the word no longer starts where the
         // reader looks, so the speed is taken and the lock is not.
         EXPECT_EQ(h.settings.baud_locked, 0);
       }},
      {"event time", valid_config("EVENT:0330\n"),
       [](const HostState& h) {
         EXPECT_EQ(h.settings.event_hour, 3);
         EXPECT_EQ(h.settings.event_minute, 30);
         EXPECT_EQ(h.settings.event_mode, 1);
       }},
      {"no exit time", valid_config(),
       [](const HostState& h) {
         // The hour is -1 because 0 is a real hour, midnight.
         EXPECT_EQ(h.settings.event_hour, -1);
         EXPECT_EQ(h.settings.event_mode, 0);
       }},
      {"chdir disabled", valid_config("CHDIR:11\n"), [](const HostState& h) { EXPECT_EQ(h.settings.chdir_level, 11); }},
      {"chdir out of range", valid_config("chdir:12\n"),
       [](const HostState& h) { EXPECT_EQ(h.settings.chdir_level, 11); }},
      {"chdir for everybody by default", valid_config(),
       [](const HostState& h) { EXPECT_EQ(h.settings.chdir_level, -1); }},
      {"verbose log, lower case", valid_config("LOG:v\n"),
       [](const HostState& h) { EXPECT_EQ(h.settings.log_mode, 2); }},
      {"verbose log", valid_config("LOG:V\n"), [](const HostState& h) { EXPECT_EQ(h.settings.log_mode, 2); }},
      {"log off", valid_config("LOG:Y\nLOG:N\n"), [](const HostState& h) { EXPECT_EQ(h.settings.log_mode, 0); }},
      {"empty log", valid_config("LOG:Y\nLOG:\n"), [](const HostState& h) { EXPECT_EQ(h.settings.log_mode, 0); }},
      {"init cut at # and trimmed", valid_config("INIT:AT&F   # factory\n"),
       [](const HostState& h) { EXPECT_EQ(h.settings.modem_init, "AT&F\r"); }},
      {"init cut to 48", valid_config("INIT:" + std::string(60, 'A') + "\n"),
       [](const HostState& h) { EXPECT_EQ(h.settings.modem_init, std::string(48, 'A') + "\r"); }},
      {"reset given", valid_config("RESET:ATZ\n"),
       [](const HostState& h) { EXPECT_EQ(h.settings.modem_reset, "ATZ\r"); }},
      {"empty reset", valid_config("RESET:\n"), [](const HostState& h) { EXPECT_EQ(h.settings.modem_reset, ""); }},
      {"blank reset", valid_config("RESET:   \n"), [](const HostState& h) { EXPECT_EQ(h.settings.modem_reset, ""); }},
      {"hangup", valid_config("HANGUP:ATH0\n"),
       [](const HostState& h) {
         EXPECT_EQ(h.settings.modem_hangup, "ATH0\r");
         EXPECT_EQ(h.settings.hangup_defined, 1);
       }},
      {"80-character line is two pieces", valid_config(x75 + "IRQ:5\n"),
       [](const HostState& h) { EXPECT_EQ(h.settings.irq_vector, 13); }},
      {"a long comment goes on as a line", valid_config(comment75 + "IRQ:7\n"),
       [](const HostState& h) { EXPECT_EQ(h.settings.irq_vector, 15); }},
      {"irq 2", valid_config("IRQ:2\n"), [](const HostState& h) { EXPECT_EQ(h.settings.irq_vector, 10); }},
      {"keyword followed by more", valid_config("DBUGX\n"), [](const HostState& h) { EXPECT_EQ(h.settings.debug, 1); }},
      {"flags without values", valid_config("NOPRIME\nCALLDBUG\n"),
       [](const HostState& h) {
         // NOPRIME and CALLDBUG work by being present. CALLDBUG must not set debug too, although
         // its name ends in nearly the same letters as DBUG.
         EXPECT_EQ(h.settings.tx_prime, 0);
         EXPECT_EQ(h.settings.call_debug, 1);
         EXPECT_EQ(h.settings.debug, 0);
       }},
      {"fax modem", valid_config("FAX:N\nFAX:Y\nFAX:N\n"),
       [](const HostState& h) {
         EXPECT_EQ(h.settings.fax_modem, 1);  // only switched on
         EXPECT_EQ(h.settings.ringback, 1);   // the default comes after the checks
       }},
      {"isdn needs no init", "PORT:1\nBAUD:2400\nISDN:y\nSTART:C:\\\nUSER:A B C 1\n",
       [](const HostState& h) { EXPECT_EQ(h.settings.isdn, 1); }},
      {"chat and carrier", valid_config("CHAT:N\nCARRIER:Y\n"),
       [](const HostState& h) {
         EXPECT_EQ(h.settings.chat_enabled, 0);
         EXPECT_EQ(h.settings.carrier_watch, 1);
       }},
      {"start copies printable characters only", valid_config("START:C:\\MY DIR\tX\n"),
       [](const HostState& h) { EXPECT_EQ(h.settings.startup_dir, "C:\\MY DIR"); }},
      {"a start that does not count keeps the one before", valid_config("START:C:\\FILES\nSTART:FILES\n"),
       [](const HostState& h) { EXPECT_EQ(h.settings.startup_dir, "C:\\FILES"); }},
      {"start stops at bytes above 126", valid_config("START:C:\\X\xE9Y\n"),
       [](const HostState& h) { EXPECT_EQ(h.settings.startup_dir, "C:\\X"); }},
      {"upload dir", valid_config("UPLOAD_DIR:C:\\UP\\,12\n"),
       [](const HostState& h) {
         // The closing backslash is dropped from the path, and level 12 is out of range and
         // becomes 0.
         EXPECT_EQ(h.settings.upload_dir, "C:\\UP");
         EXPECT_EQ(h.settings.upload_dir_level, 0);
         EXPECT_EQ(h.settings.upload_dir_set, 1);
       }},
      {"personal root without drive turns them off", valid_config("PERSONAL:HOME,5\n"),
       [](const HostState& h) {
         // A root without a drive letter is emptied, yet the level on the same line is still
         // taken. With level 11 the earlier level, 10, stays.
         EXPECT_EQ(h.settings.personal_root, "");
         EXPECT_EQ(h.settings.personal_level, 5);
       }},
      {"personal level out of range keeps the old one", valid_config("PERSONAL:HOME,11\n"),
       [](const HostState& h) { EXPECT_EQ(h.settings.personal_level, 10); }},
      {"no final line end", valid_config("", "USER:JOHN SMITH SECRET 5"),
       [](const HostState& h) { EXPECT_EQ(h.tables.users[0].level, 5); }},
  };
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused text ends the whole test here, before the check looks at settings that were only
    // partly read.
    ASSERT_EQ(read(c.text), 0) << console_.text();
    c.check(hs_);
  }
}

// A whole file text that must be refused, and the exact message the host shows for it.
struct ErrorCase {
  const char* name;
  std::string text;
  std::string message;
};

// The message shown is not always about the line that was wrong. After a stop, the checks on
// required settings still run, and their message replaces the line's own: IRQ:6 before PORT: gives
// "Invalid COM Port", while the same line at the end gives "Illegal Interrupt specified."
TEST_F(ConfigTest, ProblemsAreReportedByTheirMessage) {
  const std::string users = "USER:JOHN SMITH SECRET 5\n";
  // Several rows differ only in where the bad line stands. A personal root of 55 characters is
  // reported as such after the accounts, but before them the first account is refused instead and
  // its message wins. A blank after the colon is fatal for BAUD: and EVENT:, though levels accept
  // it. Where several checks would fail, the row fixes their order: ISDN with both ringback and
  // hangup reports the ringback.
  const ErrorCase cases[] = {
      {"blank before the keyword", " PORT:1\nBAUD:2400\nINIT:ATZ\nSTART:C:\\\n" + users, "Invalid COM Port"},
      {"port out of range", "PORT:5\nBAUD:2400\nINIT:ATZ\nSTART:C:\\\n" + users, "Invalid COM Port"},
      {"bad port after a good one", valid_config() + "PORT:9\n", "Invalid COM Port"},
      {"blank before the speed", "PORT:1\nBAUD: 2400\nINIT:ATZ\nSTART:C:\\\n" + users, "Invalid Baud Rate"},
      {"unknown speed", "PORT:1\nBAUD:2401\nINIT:ATZ\nSTART:C:\\\n" + users, "Invalid Baud Rate"},
      {"bad speed after a good one", valid_config() + "BAUD:7\n", "Invalid Baud Rate"},
      {"no init", "PORT:1\nBAUD:2400\nSTART:C:\\\n" + users, "Missing Modem Initialization string"},
      {"no users", valid_config("", ""), "No Users Defined"},
      {"start without drive", "PORT:1\nBAUD:2400\nINIT:ATZ\nSTART:HOST\n" + users, "No Start-Up directory assigned"},
      {"event with a colon", valid_config("EVENT:3:30\n"), "Error in Event time"},
      {"event after a blank", valid_config("EVENT: 0330\n"), "Error in Event time"},
      {"event hour 24", valid_config("EVENT:2400\n"), "Error in Event time"},
      {"event too short", valid_config("EVENT:033\n"), "Error in Event time"},
      {"timeout of 60 minutes", valid_config("TIMEOUT:0060\n"), "Error in Event time"},
      {"event twice", valid_config("EVENT:0330\nEVENT:0400\n"), "Cannot define both an Event and a Timeout"},
      {"event and timeout", valid_config("EVENT:0330\nTIMEOUT:0100\n"), "Cannot define both an Event and a Timeout"},
      {"fax with ringback", valid_config("FAX:Y\nRINGBACK:Y\n"), "Cannot put FAX/Modem in Ringback mode"},
      {"isdn with ringback", valid_config("ISDN:Y\nRINGBACK:Y\nHANGUP:ATH\n"), "Cannot put ISDN in Ringback mode"},
      {"isdn with hangup", valid_config("ISDN:Y\nHANGUP:ATH\n"), "Cannot define hangup string for ISDN"},
      {"flag without message", valid_config("FAX:Y\n") + "EVENT:0330\nEVENT:0400\n", "Fatal File Error!\r\n\r\n"},
      {"bad irq before the port", "IRQ:6\n" + valid_config(), "Invalid COM Port"},
      {"bad irq after everything", valid_config() + "IRQ:6\n", "Illegal Interrupt specified."},
      {"empty file", "", "Invalid COM Port"},
      {"start too long", valid_config() + "START:C:\\" + std::string(62, 'D') + "\n", "Path too long in START:"},
      {"upload dir without comma", valid_config() + "UPLOAD_DIR:C:\\UP\n", "Missing comma in UPLOAD_DIR:"},
      {"personal root too long", valid_config() + "PERSONAL:C:\\" + std::string(52, 'P') + ",5\n",
       "Personal Directory path too long."},
      {"personal root too long, then an account", valid_config("PERSONAL:C:\\" + std::string(52, 'P') + ",5\n"),
       "Error in user account #1"},
      {"personal without comma", valid_config() + "PERSONAL:C:\\HOME\n", "Missing comma in PERSONAL:"},
      {"access path too long", valid_config() + "ACCESS:C:\\" + std::string(60, 'A') + ",5\n",
       "Path too long in ACCESS:"},
      {"access without comma", valid_config() + "ACCESS:C:\\FILES\n", "Missing comma in ACCESS:"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Unlike the accepted cases, a failure here does not end the loop, so one run shows every row
    // that differs.
    EXPECT_EQ(read(c.text), 1);
    EXPECT_EQ(message(), c.message);
    EXPECT_EQ(console_.text(), "Config file error occurred\r\n" + c.message + "\r\n");
    // --check's report leaves the host's own message as it is.
    EXPECT_EQ(read_reported(c.text), 1);
    EXPECT_EQ(message(), c.message);
    EXPECT_EQ(console_.text(), "Config file error occurred\r\n" + c.message + "\r\n");
  }
}

// The accepted side of the length limits: one character more in START:, ACCESS: or PERSONAL: is
// refused by the cases above.
TEST_F(ConfigTest, LongestPathsThatFitAreTaken) {
  const std::string start = "C:\\" + std::string(60, 'S');    // 63
  // UPLOAD_DIR: takes 11 characters, the path 63 and the comma 1, which fills the piece of 75. The
  // level 1 lands in the next piece and is lost, so 0 is expected below.
  const std::string upload = "C:\\" + std::string(60, 'U');   // 63, its level falls into the next piece
  // One shorter than the others because the line adds a closing backslash, which brings it to 63
  // until the reader drops it.
  const std::string access = "C:\\" + std::string(59, 'A');   // 62
  std::string personal_dir = "ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEF";
  // With a backslash and an eight-letter mail name behind it, 54 characters grow to 63, the length
  // that START: also allows.
  std::string personal = "C:\\" + personal_dir;                // 54
  // The host directory is made with forward slashes, the configuration names it with backslashes;
  // personal_dir therefore keeps its own form.
  for (char& c : personal) c = c == '/' ? '\\' : c;
  make_host_dir(personal_dir);
  ASSERT_EQ(personal.size(), 54u);
  ASSERT_EQ(read(valid_config("START:" + start + "\nUPLOAD_DIR:" + upload + ",1\nACCESS:" + access +
                              "\\,3\nPERSONAL:" + personal + ",5\n")),
            0)
      << console_.text();
  EXPECT_EQ(hs_.settings.startup_dir, start);
  EXPECT_EQ(hs_.settings.upload_dir, upload);
  EXPECT_EQ(hs_.settings.upload_dir_level, 0);
  EXPECT_EQ(hs_.tables.access_rules[0].path, access);
  EXPECT_EQ(hs_.settings.personal_root, personal);
  EXPECT_TRUE(host_dir_exists(personal_dir + "/JOHNSMIT"));
}

// Calls config_read directly, because read() would supply a file first.
TEST_F(ConfigTest, MissingFileIsReported) {
  console_.clear();
  EXPECT_EQ(config_read(hs_, 1), 1);
  EXPECT_EQ(message(), "Unable to find CORVALEN.CFG");
  EXPECT_EQ(console_.text(), "Config file error occurred\r\nUnable to find CORVALEN.CFG\r\n");
}

// TIMEOUT: is a span in hours and minutes added to the current time, and the result is stored like
// an EVENT: time.
TEST_F(ConfigTest, TimeoutCountsFromTheMomentOfReading) {
  struct Case {
    int hour, minute;
    const char* span;
    int exit_hour, exit_minute;
  };
  // Sums past midnight wrap: 23:45 plus 1:30 is 25:15, stored as 1:15, and 22:30 plus 2:00 is
  // stored as 0:30. The last row is the longest span, from midnight to 23:59 with no wrap.
  const Case cases[] = {
      {23, 45, "0130", 1, 15}, {10, 20, "0050", 11, 10}, {22, 30, "0200", 0, 30}, {0, 0, "2359", 23, 59},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.span);
    // The clock has to be held before the read, since the reader takes the time while it works on
    // the file.
    clock_.hold_wall(WallTime{1980, 1, 1, c.hour, c.minute, 0, 0});
    ASSERT_EQ(read(valid_config(std::string("TIMEOUT:") + c.span + "\n")), 0) << console_.text();
    EXPECT_EQ(hs_.settings.event_hour, c.exit_hour);
    EXPECT_EQ(hs_.settings.event_minute, c.exit_minute);
    EXPECT_EQ(hs_.settings.event_mode, 1);
    // The moment of reading is kept beside the exit time, unchanged by the span.
    EXPECT_EQ(hs_.mark_hour, c.hour);
    EXPECT_EQ(hs_.mark_minute, c.minute);
  }
}

}  // namespace
