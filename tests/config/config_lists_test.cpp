// Accounts, access rules, external protocols, the call event and its
// transfers, and the personal directories.
#include <gtest/gtest.h>

#include <string>

#include "config_fixture.h"

namespace {

// Checks the list-like parts of the configuration by composing a whole text, passing it to the
// fixture's read() and comparing the result code, abort message, console and tables. Each read()
// rebuilds the host state, but the scratch directory lasts for the whole test, so directories made
// by one read are still there for the next. The tables count differently: user_count is a number
// of accounts, while access_count, protocol_count and last_transfer are the index of the last
// entry.
struct Refusal {
  const char* name;
  std::string lines;  // after a valid file
  std::string message;
};

TEST_F(ConfigTest, ListLinesAreRefusedWithTheirMessage) {
  // Transfer cases put this good call first, because a SEND or RECEIVE with no call before it is
  // refused with a message of its own. Messages number calls from 1 but transfers from 0.
  const std::string call = "CALL:0300,ATDT5551234,JOHN,SMITH,SECRET,3\n";
  const Refusal cases[] = {
      {"blank after the colon", "USER: JOHN SMITH SECRET 5\n", "Error in user account #1"},
      {"two blanks between the names", "USER:JOHN  SMITH SECRET 5\n", "Error in user account #1"},
      {"level 11", "USER:JOHN SMITH SECRET 11\n", "Error in user account #1"},
      {"no password", "USER:JOHN SMITH\n", "Error in user account #1"},
      {"first name of 16", "USER:" + std::string(16, 'F') + " SMITH SECRET 5\n", "Error in user account #1"},
      {"last name of 31", "USER:JOHN " + std::string(31, 'L') + " SECRET 5\n", "Error in user account #1"},
      {"password of 9", "USER:JOHN SMITH SECRET123 5\n", "Error in user account #1"},
      {"path characters in the mail name", "USER:..\\X SMITH SECRET 5\n", "Error in user account #1"},
      {"eleventh account", "", "Too many users defined."},
      {"twenty-sixth rule", "", "Too many Accesses defined."},
      {"empty protocol name", "EXTERNAL:,DSZDN,DSZUP\n", "Error in External Protocol #1"},
      {"missing upload batch", "EXTERNAL:Zmodem,DSZDN\n", "Error in External Protocol #1"},
      {"protocol name of 34", "EXTERNAL:" + std::string(34, 'N') + ",D,U\n", "Error in External Protocol #1"},
      {"batch name of 9", "EXTERNAL:Zmodem,DSZDOWNLD,DSZUP\n", "Error in External Protocol #1"},
      {"hour 24, minute 60", "CALL:2460,ATDT1,JOHN,SMITH,SECRET,3\n", "Error in Call Event #1"},
      {"time not digits", "CALL:3:00,ATDT1,JOHN,SMITH,SECRET,3\n", "Error in Call Event #1"},
      {"too many redials", "CALL:0300,ATDT1,JOHN,SMITH,SECRET,121\n", "Error in Call Event #1"},
      {"no password in the call", "CALL:0300,ATDT1,JOHN,SMITH\n", "Error in Call Event #1"},
      {"dial string of 25", "CALL:0300," + std::string(25, '5') + ",JOHN,SMITH,SECRET,3\n", "Error in Call Event #1"},
      {"call password of 9", "CALL:0300,ATDT1,JOHN,SMITH,SECRET123,3\n", "Error in Call Event #1"},
      {"time of 5 digits", "CALL:03000,ATDT1,JOHN,SMITH,SECRET,3\n", "Error in Call Event #1"},
      {"second call", call + "CALL:0400,ATDT2,JOHN,SMITH,SECRET,3\n", "Error in Call Event #2"},
      {"transfer before the call", "SEND:,C:\\X.TXT,1\n" + call, "Call Transfer defined before Call Event"},
      {"empty file name", call + "SEND:\n", "Invalid filename in Call #1, Transfer #0"},
      {"receive name of 14", call + "RECEIVE:,ABCDEFGH.TXTXX,1\n", "Invalid filename in Call #1, Transfer #0"},
      {"transfer path of 64", call + "SEND:" + std::string(65, 'P') + ",1\n",
       "Invalid path in Call #1, Transfer #0"},
      {"protocol 3", call + "SEND:,X.TXT,3\n", "Invalid protocol in Call #1, Transfer #0"},
      {"protocol of 2 digits", call + "SEND:,X.TXT,12\n", "Invalid protocol in Call #1, Transfer #0"},
      {"last failing check wins", call + "SEND:" + std::string(64, 'P') + "\n",
       "Invalid filename in Call #1, Transfer #0"},
      {"second transfer counts from 0", call + "SEND:,A.TXT,1\nRECEIVE:,B.TXT,9\n",
       "Invalid protocol in Call #1, Transfer #1"},
      {"sixth transfer", call + "SEND:,A,1\nSEND:,B,1\nSEND:,C,1\nSEND:,D,1\nSEND:,E,1\nSEND:,F,1\n",
       "Call Transfer error! Call #1, Transfer #5"},
  };
  const std::string user = "USER:JOHN SMITH SECRET 5\n";
  std::string eleven = valid_config("", "");
  // Ten accounts fit and the eleventh is refused. The number in the first name keeps the mail
  // names apart, so a clash of names cannot be what is reported.
  for (int i = 0; i < 11; ++i) eleven += "USER:U" + std::to_string(i) + " X PW 1\n";
  std::string rules = valid_config();
  // Rules D0 to D24 fill the table and D25 is the one refused.
  for (int i = 0; i < 26; ++i) rules += "ACCESS:C:\\D" + std::to_string(i) + ",1\n";
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused account is the first one; other lines follow a good account.
    bool account = c.message.rfind("Error in user account", 0) == 0;
    // A bad account has to stand alone to be reported as #1; after the good one it would be the
    // second.
    std::string text = valid_config("", account ? c.lines : user + c.lines);
    // The two table-full cases have empty lines in the list and are recognised by their message,
    // so a change to that wording must be made here too.
    if (c.message == "Too many users defined.") text = eleven;
    if (c.message == "Too many Accesses defined.") text = rules;
    EXPECT_EQ(read(text), 1);
    EXPECT_EQ(message(), c.message);
    const HostState& fresh = hs_;
    // read() clears the console just before the configuration is read, so this exact match also
    // shows that one error is printed once and nothing else with it.
    EXPECT_EQ(console_.text(), "Config file error occurred\r\n" + c.message + "\r\n");
    // A refused line leaves its table as it was.
    if (account) {
      EXPECT_EQ(fresh.tables.user_count, 0);
      // A level of -1 marks an account slot that is not in use.
      EXPECT_EQ(fresh.tables.users[0].level, -1);
    }
    // These messages concern transfers, so the call itself was accepted. Transfers up to
    // last_transfer must be complete, with protocol 1 or 2, and the slot after them must still
    // have the direction -1 of an unused one.
    if (c.message.rfind("Invalid", 0) == 0 || c.message.rfind("Call Transfer error", 0) == 0) {
      const CallEvent& e = fresh.tables.call_events[0];
      for (int i = 0; i <= e.last_transfer; ++i) EXPECT_TRUE(e.transfers[i].protocol == 1 || e.transfers[i].protocol == 2);
      // With the list full, last_transfer + 1 would index past the end of transfers, as in the
      // case of the sixth transfer.
      if (e.last_transfer + 1 < kMaxCallTransfers) {
        EXPECT_EQ(e.transfers[e.last_transfer + 1].direction, -1);
      }
    }
    if (c.message == "Error in Call Event #2") {
      // Hour 3 comes from the first call's 0300; the refused second call, at 0400, must not
      // overwrite it.
      EXPECT_EQ(fresh.tables.call_events[0].hour, 3);
    }
  }
}

TEST_F(ConfigTest, AccountsGetMailNamesAndValidLevels) {
  ASSERT_EQ(read(valid_config("", "USER:JOHN SMITH SECRET 0\nUSER:AL,BO,PW,10\nUSER:CHRISTOPHER,ROBIN,PW,7\n"
                                  "USER:Mary Jones12345678 Pw 3\n")),
            0)
      << console_.text();
  ASSERT_EQ(hs_.tables.user_count, 4);
  // The mail name is first and last name run together and cut to eight characters: JOHN and SMITH
  // give JOHNSMITH, then JOHNSMIT. A long first name, as in CHRISTOP, leaves no room for the last.
  EXPECT_EQ(hs_.tables.users[0].mail_name, "JOHNSMIT");
  EXPECT_EQ(hs_.tables.users[0].level, 0);
  EXPECT_EQ(hs_.tables.users[1].mail_name, "ALBO");
  EXPECT_EQ(hs_.tables.users[1].level, 10);
  EXPECT_EQ(hs_.tables.users[2].mail_name, "CHRISTOP");
  EXPECT_EQ(hs_.tables.users[3].mail_name, "MaryJone");
  // Only the mail name is cut; the last name is stored whole, and both keep their case.
  EXPECT_EQ(hs_.tables.users[3].last_name, "Jones12345678");
  EXPECT_EQ(hs_.tables.users[3].password, "Pw");
}

TEST_F(ConfigTest, EqualMailNamesAreRefusedAtStartUp) {
  // Names are compared after the cut and without regard to case: JOHNSMIT and johnsmit clash
  // though the last names differ.
  EXPECT_EQ(read(valid_config("", "USER:JOHN SMITH A 1\nUSER:john smithers B 1\n")), 1);
  EXPECT_EQ(message(), "Error in user mailfile names: User #1 and User #2");
  // Every pair is compared; the last one is reported.
  EXPECT_EQ(read(valid_config("", "USER:JOHN SMITH A 1\nUSER:ANN LEE B 1\nUSER:ann lee C 1\nUSER:JOHN SMITHY D 1\n")), 1);
  // Users 1 and 4 clash as JOHNSMIT and users 2 and 3 as ANNLEE. A search that stopped at the
  // first clash would name 1 and 4.
  EXPECT_EQ(message(), "Error in user mailfile names: User #2 and User #3");
  // Also on a line shared with a fax/modem, where the chain ends early.
  EXPECT_EQ(read(valid_config("FAX:Y\n", "USER:JOHN SMITH A 1\nUSER:john smithers B 1\n")), 1);
  EXPECT_EQ(message(), "Error in user mailfile names: User #1 and User #2");
}

TEST_F(ConfigTest, AccessRulesFollowThePathRule) {
  ASSERT_EQ(read(valid_config("ACCESS:C:\\FILES\\,5\nACCESS:C:\\FILES,6\nACCESS:C:\\,7\nACCESS:C:,8\n"
                              "ACCESS:C:\\FILES, 5\nACCESS:C:\\HIGH,11\nACCESS:C:\\WRAP,65535\nACCESS:DEFAULT,3\n"
                              "access:default,4\nACCESS:DEFAULT,12\n")),
            0)
      << console_.text();
  struct Rule {
    const char* path;
    int level;
  };
  // A closing backslash is dropped except after a drive root, and a path may appear twice. A blank
  // before the level makes it 0. Levels 11 and 65535 leave no rule, yet the read still succeeds.
  // Only DEFAULT in capitals sets the default level; in small letters it is a path like the
  // others.
  const Rule want[] = {{"C:\\FILES", 5}, {"C:\\FILES", 6}, {"C:\\", 7}, {"C:", 8}, {"C:\\FILES", 0}, {"default", 4}};
  // Must stop the test on a mismatch, since the loop below uses access_count to index the six
  // entries of want.
  ASSERT_EQ(hs_.tables.access_count, 5);
  for (int i = 0; i <= hs_.tables.access_count; ++i) {
    EXPECT_EQ(hs_.tables.access_rules[i].path, want[i].path) << i;
    EXPECT_EQ(hs_.tables.access_rules[i].level, want[i].level) << i;
  }
  EXPECT_EQ(hs_.tables.access_rules[6].level, -1);
  // DEFAULT,3 sets this, and the later DEFAULT,12 is out of range and leaves it at 3.
  EXPECT_EQ(hs_.settings.default_access_level, 3);
}

TEST_F(ConfigTest, ExternalProtocolsArePaddedAndLimitedToSix) {
  std::string lines = "EXTERNAL:Zmodem,DSZDN,DSZUP\nEXTERNAL:Big Name,B D,BU # c\n";
  // Adds P2 to P6, which makes seven protocols with the two above. P5 lands in the last slot, 5,
  // and P6 is passed over without an error.
  for (int i = 2; i < 7; ++i) lines += "EXTERNAL:P" + std::to_string(i) + ",D,U\n";
  ASSERT_EQ(read(valid_config(lines)), 0) << console_.text();
  EXPECT_EQ(hs_.tables.protocol_count, 5);
  // The stored name gains a blank on either side, so code that looks a protocol up by name has to
  // allow for them.
  EXPECT_EQ(hs_.tables.protocols[0].name, " Zmodem ");
  EXPECT_EQ(hs_.tables.protocols[0].download_batch, "DSZDN");
  EXPECT_EQ(hs_.tables.protocols[0].upload_batch, "DSZUP");
  EXPECT_EQ(hs_.tables.protocols[1].name, " Big Name ");  // only commas separate
  EXPECT_EQ(hs_.tables.protocols[1].download_batch, "B D");
  // The comment from # on is cut off, but the blank before it stays part of the batch name.
  EXPECT_EQ(hs_.tables.protocols[1].upload_batch, "BU ");
  EXPECT_EQ(hs_.tables.protocols[5].name, " P5 ");  // the seventh line changed nothing
  // A bad entry is reported, stays counted, and reading goes on.
  EXPECT_EQ(read(valid_config() + "EXTERNAL:Zmodem,,DSZUP\nEXTERNAL:Ok,D,U\n"), 1);
  EXPECT_EQ(message(), "Error in External Protocol #1");
  // Index 1 means two entries: the bad line kept slot 0 and the good one after it took slot 1.
  EXPECT_EQ(hs_.tables.protocol_count, 1);
}

TEST_F(ConfigTest, CallEventAndItsTransfers) {
  ASSERT_EQ(read(valid_config("CALL:9930 ATDT5551234 JOHN SMITH SECRET 120\n"
                              "SEND:,C:\\OUT\\REPORT.TXT,1\n"
                              "RECEIVE:PERSONAL,NEWS.TXT,2,y\n"
                              "SEND:C:\\IN," + std::string(60, 'F') + ",1,N\n")),
            0)
      << console_.text();
  EXPECT_EQ(hs_.tables.call_event_count, 1);
  EXPECT_EQ(hs_.tables.call_event_defined, 1);
  const CallEvent& e = hs_.tables.call_events[0];
  // The hour is not held to 23: 9930 is split into 99 and 30 and accepted.
  EXPECT_EQ(e.hour, 99);
  EXPECT_EQ(e.minute, 30);
  EXPECT_EQ(e.phone, "ATDT5551234");
  EXPECT_EQ(e.first_name, "JOHN");
  EXPECT_EQ(e.last_name, "SMITH");
  EXPECT_EQ(e.password, "SECRET");
  // The highest number of redials allowed; 121 is refused.
  EXPECT_EQ(e.redials, 120);
  ASSERT_EQ(e.last_transfer, 2);
  EXPECT_EQ(e.transfers[0].direction, 0);
  // Nothing stands before the first comma, so the path is empty and the file name carries drive
  // and directory itself.
  EXPECT_EQ(e.transfers[0].path, "");
  EXPECT_EQ(e.transfers[0].file_name, "C:\\OUT\\REPORT.TXT");
  EXPECT_EQ(e.transfers[0].protocol, 1);
  EXPECT_EQ(e.transfers[0].overwrite, 0);
  EXPECT_EQ(e.transfers[1].direction, 1);
  EXPECT_EQ(e.transfers[1].path, "PERSONAL");
  EXPECT_EQ(e.transfers[1].protocol, 2);
  // A small y counts as yes; the first transfer has no fourth field and gets 0.
  EXPECT_EQ(e.transfers[1].overwrite, 1);
  EXPECT_EQ(e.transfers[2].file_name, std::string(60, 'F'));  // too long to receive, fine to send
}

TEST_F(ConfigTest, PersonalDirectoriesForEntitledAccounts) {
  make_host_dir("HOME");
  ASSERT_EQ(read(valid_config("PERSONAL:C:\\HOME,5\n",
                              "USER:LOW LEVEL A 4\nUSER:MID LEVEL B 5\nUSER:TOP LEVEL C 10\n")),
            0)
      << console_.text();
  // The limit is inclusive: level 4 gets no directory, level 5 does. Each directory is named after
  // the account's mail name.
  EXPECT_FALSE(host_dir_exists("HOME/LOWLEVEL"));
  EXPECT_TRUE(host_dir_exists("HOME/MIDLEVEL"));
  EXPECT_TRUE(host_dir_exists("HOME/TOPLEVEL"));
  // start_up() takes boot_dir from the current directory, so a read that ended inside a personal
  // directory would give the next host a wrong starting point.
  EXPECT_EQ(fs_.current_dir(), "C:\\");
  // Existing directories are entered, not made again.
  EXPECT_EQ(read(valid_config("PERSONAL:C:\\HOME\\,5\n", "USER:MID LEVEL B 5\n")), 0);
}

TEST_F(ConfigTest, PersonalDirectoriesUnderADriveRoot) {
  // The root already ends in a backslash, which must be neither doubled nor lost when the mail
  // name is added.
  ASSERT_EQ(read(valid_config("PERSONAL:C:\\,5\n", "USER:MID LEVEL B 5\n")), 0) << console_.text();
  EXPECT_TRUE(host_dir_exists("MIDLEVEL"));
}

TEST_F(ConfigTest, PersonalDirectoryProblems) {
  // The area itself must exist beforehand; only the directories below it are made.
  EXPECT_EQ(read(valid_config("PERSONAL:C:\\NOHOME,5\n")), 1);
  EXPECT_EQ(message(), "Error accessing Personal directory area!");
  EXPECT_EQ(fs_.current_dir(), "C:\\");
  make_host_dir("HOME");
  // A plain file with the account's mail name can be neither entered as a directory nor replaced
  // by one, which forces the failure.
  std::ofstream(root_ / "HOME" / "MIDLEVEL") << "a file in the way";
  EXPECT_EQ(read(valid_config("PERSONAL:C:\\HOME,5\n", "USER:MID LEVEL B 5\n")), 1);
  EXPECT_EQ(message(), "Unable to access/create directory for MID LEVEL");
  EXPECT_EQ(console_.text(), "Config file error occurred\r\nUnable to access/create directory for MID LEVEL\r\n");
  EXPECT_EQ(fs_.current_dir(), "C:\\");
  // The longest names do not fit the 79 characters of the message: it is cut.
  const std::string first(15, 'F'), last(30, 'L');
  // Eight of the fifteen Fs make up the mail name, so this is the name that has to be blocked.
  std::ofstream(root_ / "HOME" / "FFFFFFFF") << "in the way";
  EXPECT_EQ(read(valid_config("PERSONAL:C:\\HOME,5\n", "USER:" + first + " " + last + " PW 5\n")), 1);
  // The fixed text takes 38 characters and the names 15 + 1 + 30, in all 84, so the last five Ls
  // are lost.
  EXPECT_EQ(message(), ("Unable to access/create directory for " + first + " " + last).substr(0, 79));
}

}  // namespace
