// --check: the configuration read as start-up reads it, on a disk left
// exactly as it was, and a summary of what was read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "core/host_run.h"
#include "dos/dosfs.h"
#include "sim/sim_machine.h"
#include "state/host_state.h"

namespace fs = std::filesystem;

namespace {

using testing::HasSubstr;
using testing::Not;

const std::string kGood =
    "PORT:2\r\nBAUD:19200,LOCK\r\nRINGBACK:N\r\nINIT:ATZ\r\nSTART:C:\\FILES\r\n"
    "ACCESS:C:\\FILES\\PRIVATE,8\r\nACCESS:D:,6\r\nACCESS:DEFAULT,2\r\n"
    "UPLOAD_DIR:C:\\UPLOAD,3\r\nPERSONAL:C:\\HOME,5\r\nEXTERNAL:Zmodem,ZS,ZR\r\nEVENT:0400\r\n"
    "CALL:0300,ATDT5551234,REMOTE,USER,FARPASS,2\r\nSEND:,OUT.TXT,1\r\nRECEIVE:PERSONAL,IN.TXT,2,Y\r\n"
    "USER:SYSOP OPERATOR TOPSECRT 10\r\nUSER:ALICE MEMBER WONDER 5\r\nUSER:BOB BUILDER HAMMER 7\r\n"
    "USER:GUEST CALLER VISITOR\r\nSYSOP:9\r\nSHELL:10\r\nUPLOAD:3\r\n";

// A host directory with the directories kGood names (one personal directory
// made already), a leftover temporary log and an older log.
struct CheckHost {
  // The process id and the name keep parallel runs and different tests apart, and anything left
  // under the same path is removed first. The callback set below captures this, so a CheckHost
  // must stay where it was built and not be copied or moved.
  explicit CheckHost(const std::string& config, const std::string& name) {
    root = fs::temp_directory_path() / ("corvalen-check-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(root);
    // SYSOPOPE is the personal directory of SYSOP OPERATOR, so the summary must not list it among
    // those it would create.
    for (const char* d : {"FILES/PRIVATE", "UPLOAD", "HOME/SYSOPOPE"}) fs::create_directories(root / d);
    write("CORVALEN.CFG", config);
    // Start-up would merge this leftover into the log. It gives the unchanged-disk comparison
    // something to catch and the summary something to announce.
    write("CORVALEN.TMP", "\r\nJOHN SMITH logged on\r\n");
    write("CORVALEN.LOG", "older block\r\n");
    dosfs = std::make_unique<dos::Fs>(root.string());
    sim.machine.fs = *dosfs;
    options.check = true;
    // The line reports success and counts the call, so a check that opened it would run on and be
    // caught by the count.
    options.open_line = [this](int, std::string*) {
      ++lines_opened;
      return true;
    };
    options.describe_line = [](int com) { return "the line of COM" + std::to_string(com); };
  }
  ~CheckHost() { fs::remove_all(root); }

  // Binary mode keeps each CR LF as written. The directory must exist already, because a failed
  // open goes unreported here.
  void write(const std::string& rel, const std::string& text) {
    std::ofstream(root / rel, std::ios::binary) << text;
  }
  // Every entry below the host directory, with the contents of the files.
  std::map<std::string, std::string> disk() const {
    // Directories get a trailing slash, so an empty directory and an empty file of the same name
    // compare as different. Names and contents are compared, but not file times.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      std::string rel = fs::relative(e.path(), root).string();
      if (e.is_directory()) {
        out[rel + "/"] = "";
      } else {
        std::ifstream in(e.path(), std::ios::binary);
        out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
      }
    }
    return out;
  }
  const std::string& console() const { return sim.console.text(); }
  // What --check printed from its first line on.
  std::string summary() const {
    // Whatever was printed before this heading is dropped. Without the heading the result is
    // empty, so a comparison with an expected summary fails.
    std::size_t at = console().find("Configuration OK");
    return at == std::string::npos ? std::string() : console().substr(at);
  }
  int run() { return host_run(*hs, options); }

  fs::path root;
  // This must stay above sim, whose initializer dereferences it; members are built in the order
  // they are declared.
  std::unique_ptr<HostState> hs = std::make_unique<HostState>();
  SimMachine sim{*hs};
  std::unique_ptr<dos::Fs> dosfs;
  HostRunOptions options;
  int lines_opened = 0;
};

TEST(Check, AGoodFileIsSummedUpAndTheDiskLeftAsItWas) {
  CheckHost host(kGood, "good");
  // Taken after the constructor has built the tree and before the run, so a difference can only
  // come from the run.
  const auto before = host.disk();
  EXPECT_EQ(host.run(), 0) << host.console();
  EXPECT_EQ(host.disk(), before) << "nothing made, nothing merged";
  EXPECT_EQ(host.lines_opened, 0);
  EXPECT_EQ(host.summary(),
            "Configuration OK\n"
            "Port: COM2 at 0x2F8, IRQ 3, on the line of COM2\n"
            "Speed: 19200 bit/s, locked\n"
            "Ringback: off, every call is answered at once\n"
            "Chat: on, a caller may page the operator\n"
            "Log: off, nothing is logged\n"
            "Carrier watch: off, a hang-up is noticed by the modem's NO CARRIER\n"
            "Levels:\n"
            "  operator's functions, QUIT among them (SYSOP:): level 9 and up\n"
            "  shell (SHELL:): level 10 and up\n"
            "  warm boot (BOOT:): nobody\n"
            "  replacing a file by an upload (OVERWRITE:): nobody\n"
            "  changing directory (CHDIR:): every caller (no CHDIR: line)\n"
            "  user list (VIEW:): every caller\n"
            "  typing a file (TYPE:): every caller\n"
            "  downloads (DOWNLOAD:): every caller\n"
            "  uploads (UPLOAD:): level 3 and up\n"
            "  leaving personal mail (PRIVATE:): every caller\n"
            "  leaving public messages (PUBLIC:): every caller\n"
            "Accounts: 4\n"
            "  SYSOP OPERATOR, level 10\n"
            "  ALICE MEMBER, level 5\n"
            "  BOB BUILDER, level 7\n"
            "  GUEST CALLER, level 0 (no level given)\n"
            "Access rules: 2; any other directory: level 2\n"
            "  C:\\FILES\\PRIVATE, level 8\n"
            "  D:, level 6\n"
            "Start-up directory: C:\\FILES\n"
            "Upload directory: C:\\UPLOAD, level 3\n"
            "Personal directories: C:\\HOME, for level 5 and up\n"
            "  would create C:\\HOME\\ALICEMEM\n"
            "  would create C:\\HOME\\BOBBUILD\n"
            "Protocols: 1\n"
            "  Zmodem: ZS.BAT, ZR.BAT\n"
            "Call event: at 03:00, dial ATDT5551234, log on as REMOTE USER, 2 redials\n"
            "  send OUT.TXT by XModem\n"
            "  receive IN.TXT by 1K-XModem in PERSONAL, overwrite\n"
            "Exit time: 04:00 (EVENT:)\n"
            "Leftover temporary log: start-up would merge it into CORVALEN.LOG\n"
            "Warning: the boot directory C:\\ is open to callers of level 2 and up, below the operator's level 9\n");
  // The four account passwords and the one the call event logs on with. The whole console is
  // searched, not just the summary.
  for (const char* password : {"TOPSECRT", "WONDER", "HAMMER", "VISITOR", "FARPASS"}) {
    EXPECT_THAT(host.console(), Not(HasSubstr(password)));
  }
}

TEST(Check, WhatIsNotConfiguredIsSaidSo) {
  CheckHost host(
      "PORT:1\r\nBAUD:2400\r\nINIT:ATZ\r\nSTART:C:\\\r\nUSER:JOHN SMITH SECRET 5\r\nCHAT:N\r\nLOG:V\r\nCARRIER:Y\r\n"
      "BOOT:2\r\nCHDIR:11\r\nTIMEOUT:0130\r\n",
      "bare");
  // 23:45 plus the 01:30 of TIMEOUT: passes midnight, so the summary must show 01:15 and not
  // 25:15.
  host.sim.clock.hold_wall(WallTime{1994, 3, 1, 23, 45, 0, 2});
  // Without the leftover log, the summary must not carry the line about merging it.
  fs::remove(host.root / "CORVALEN.TMP");
  EXPECT_EQ(host.run(), 0) << host.console();
  // Keywords left out do not all default alike: SYSOP:, SHELL: and OVERWRITE: then admit nobody,
  // while VIEW:, TYPE:, the transfers and the mail levels admit every caller. CHDIR:11 is reported
  // as nobody. The boot directory is also the start-up directory here, so the warning takes its
  // other form, which names no levels.
  EXPECT_EQ(host.summary(),
            "Configuration OK\n"
            "Port: COM1 at 0x3F8, IRQ 4, on the line of COM1\n"
            "Speed: 2400 bit/s, not locked\n"
            "Ringback: on, a call is answered only when its caller calls again within a minute (no RINGBACK: line)\n"
            "Chat: off, a caller's page is told the operator is unavailable\n"
            "Log: on, calls are written to CORVALEN.LOG\n"
            "Carrier watch: on, a caller who hangs up is noticed at once\n"
            "Levels:\n"
            "  operator's functions, QUIT among them (SYSOP:): nobody\n"
            "  shell (SHELL:): nobody\n"
            "  warm boot (BOOT:): level 2 and up\n"
            "  replacing a file by an upload (OVERWRITE:): nobody\n"
            "  changing directory (CHDIR:): nobody\n"
            "  user list (VIEW:): every caller\n"
            "  typing a file (TYPE:): every caller\n"
            "  downloads (DOWNLOAD:): every caller\n"
            "  uploads (UPLOAD:): every caller\n"
            "  leaving personal mail (PRIVATE:): every caller\n"
            "  leaving public messages (PUBLIC:): every caller\n"
            "Accounts: 1\n"
            "  JOHN SMITH, level 5\n"
            "Access rules: none; any other directory: open to every caller\n"
            "Start-up directory: C:\\\n"
            "Upload directory: none\n"
            "Personal directories: off\n"
            "Protocols: none\n"
            "Call event: none\n"
            "Exit time: 01:30 after start-up (TIMEOUT:), 01:15 when started now\n"
            "Warning: the boot directory C:\\ is the start-up directory, open to every caller\n");
}

// Callers who may stand in the boot directory may list it and take what
// lies there beside the files kept from them.
TEST(Check, ABootDirectoryOpenToCallersIsWarnedOf) {
  // There is no START: line here, so each case must bring its own, along with the rules it tries
  // out.
  const std::string base = "PORT:1\r\nBAUD:2400\r\nINIT:ATZ\r\nUSER:JOHN SMITH SECRET 5\r\nSYSOP:10\r\n";
  struct Case {
    const char* name;
    std::string config;
    std::string warning;  // empty: none
  };
  const std::string open = "Warning: the boot directory C:\\ is open to callers of level ";
  const Case cases[] = {
      {"no rule", "START:C:\\FILES\r\n", open + "0 and up, below the operator's level 10\n"},
      {"a rule for it", "START:C:\\FILES\r\nACCESS:C:\\,10\r\n", ""},
      {"a rule below the operator", "START:C:\\FILES\r\nACCESS:C:\\,8\r\n",
       open + "8 and up, below the operator's level 10\n"},
      {"the default", "START:C:\\FILES\r\nACCESS:DEFAULT,10\r\n", ""},
      {"C for few", "START:C:\\FILES\r\nCHDIR:7\r\n", open + "7 and up, below the operator's level 10\n"},
      {"no C", "START:C:\\FILES\r\nCHDIR:11\r\n", ""},
      {"another drive's rule", "START:D:\\\r\nACCESS:C:,9\r\n", open + "9 and up, below the operator's level 10\n"},
      {"the start-up directory", "START:C:\\\r\nACCESS:C:\\,10\r\n",
       "Warning: the boot directory C:\\ is the start-up directory, open to every caller\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same directory name serves each case, because the destructor clears it at the end of
    // each pass.
    CheckHost host(base + c.config, "boot");
    // One case starts in D:\, which start-up can enter only if the drive is mapped.
    ASSERT_TRUE(host.dosfs->map_drive('D', (host.root / "UPLOAD").string(), nullptr));
    EXPECT_EQ(host.run(), 0) << host.console();
    const std::string summary = host.summary();
    EXPECT_THAT(summary, HasSubstr("Personal directories: off\nProtocols: none\n"));
    if (c.warning.empty()) {
      EXPECT_THAT(summary, Not(HasSubstr("Warning:")));
    } else {
      // Matching the end of the summary shows that this warning is the last thing in it.
      EXPECT_THAT(summary, testing::EndsWith(c.warning));
    }
  }
}

// A faulty file gets the host's own report, and still nothing is made or
// merged.
TEST(Check, AFaultyFileGetsTheHostsReport) {
  struct Case {
    std::string config;
    std::string message;
    // The default lets the cases without an obstacle leave this member out.
    const char* in_the_way = nullptr;  // a file where a personal directory belongs
  };
  // In the first case the later, valid PORT:2 does not make up for PORT:9. In the second the
  // appended PERSONAL: line takes the place of C:\HOME, and its directory does not exist. The \xD4
  // escape ends at the R only because R is no hex digit; a letter from A to F there would be taken
  // into the number.
  const Case cases[] = {
      {"PORT:9\r\n" + kGood, "Invalid COM Port"},
      {kGood + "PERSONAL:C:\\NOHOME,5\r\n", "Error accessing Personal directory area!"},
      {kGood, "Unable to access/create directory for ALICE MEMBER", "HOME/ALICEMEM"},
      // A name the DOS layer cannot give a directory.
      {kGood + "USER:J\xD4RN SMITH PASS 6\r\n", "Unable to access/create directory for J\xD4RN SMITH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    CheckHost host(c.config, "faulty");
    // Written after the constructor has made HOME and before the snapshot, so the obstacle counts
    // as part of the original disk.
    if (c.in_the_way != nullptr) host.write(c.in_the_way, "a file");
    const auto before = host.disk();
    EXPECT_EQ(host.run(), 1);
    EXPECT_EQ(host.disk(), before) << "nothing made, nothing merged";
    // The message appears twice, first in the reader's report with CR LF and then in the abort
    // report with plain line feeds, and both are required.
    EXPECT_THAT(host.console(), HasSubstr("Config file error occurred\r\n" + c.message));
    EXPECT_THAT(host.console(), HasSubstr("Corvalen Execution Aborted!\n\n" + c.message));
    EXPECT_THAT(host.console(), Not(HasSubstr("Configuration OK")));
    EXPECT_EQ(host.lines_opened, 0);
  }
}

// Beside the host's own message, the line it is about and what is wrong
// there; the reader's report and the abort report stay as they were.
TEST(Check, AProblemNamesItsLine) {
  struct Case {
    std::string config;
    std::string message;
    std::string where;
  };
  const std::string head = "PORT:1\r\nBAUD:2400\r\nINIT:ATZ\r\nSTART:C:\\FILES\r\n";
  const std::string user = "USER:JOHN SMITH SECRET 5\r\n";
  const Case cases[] = {
      {head + "# the private files\r\nACCESS:C:\\FILES\\PRIVATE 8\r\n" + user, "No Users Defined",
       "CORVALEN.CFG line 6 (ACCESS): No Users Defined\n"
       "  \"Missing comma in ACCESS:\": no comma between the path and the level\n"
       "  reading stopped at this line: the lines after it were not read\n"},
      {"PORT:1\r\nBAUD: 38400\r\nINIT:ATZ\r\nSTART:C:\\FILES\r\n" + user, "Invalid Baud Rate",
       "CORVALEN.CFG line 2 (BAUD): Invalid Baud Rate\n"
       "  a blank after the colon: the speed follows it directly, as BAUD:38400\n"},
      {head + "EXTERNAL:Zmodem,ZS\r\n" + user, "Error in user account #1",
       "CORVALEN.CFG line 6 (USER): Error in user account #1\n"
       "  refused because line 5 has a problem\n"
       "CORVALEN.CFG line 5 (EXTERNAL): Error in External Protocol #1\n"
       "  a name and two batch names, separated by commas\n"},
      {"PORT:1\r\nBAUD:2400\r\nSTART:C:\\FILES\r\n" + user, "Missing Modem Initialization string",
       "CORVALEN.CFG: Missing Modem Initialization string\n"
       "  no INIT: line was read\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    CheckHost host(c.config, "line");
    EXPECT_EQ(host.run(), 1);
    // The whole console is compared, so the explanation must stand between the two reports and
    // nothing else may be printed.
    EXPECT_EQ(host.console(), "Config file error occurred\r\n" + c.message + "\r\n" + c.where +
                                  "\n\n\nCorvalen Execution Aborted!\n\n" + c.message + "\n\n");
  }
}

// Start-up enters the upload and the start-up directory once its line is
// ready; --check looks for them without changing anything.
TEST(Check, ADirectoryStartUpCannotEnterIsReported) {
  struct Case {
    std::string config;
    const char* removed;
    std::string report;
  };
  const Case cases[] = {
      {kGood + "START:C:\\NOPE\r\n", nullptr,
       "CORVALEN.CFG line 23 (START): Error accessing Start-up directory!\n  C:\\NOPE does not exist\n"},
      {kGood, "UPLOAD",
       "CORVALEN.CFG line 9 (UPLOAD_DIR): Error accessing Default Upload directory!\n  C:\\UPLOAD does not exist\n"},
      {kGood + "UPLOAD_DIR:E:\\UP,0\r\n", nullptr,
       "CORVALEN.CFG line 23 (UPLOAD_DIR): Error accessing Default Upload directory!\n"
       "  drive E: is not mapped (--drive E=DIR maps it)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    CheckHost host(c.config, "dirs");
    // Done before the snapshot, so the comparison would show if the run made the directory again.
    if (c.removed != nullptr) fs::remove_all(host.root / c.removed);
    const auto before = host.disk();
    EXPECT_EQ(host.run(), 1);
    EXPECT_EQ(host.disk(), before);
    EXPECT_EQ(host.lines_opened, 0);
    EXPECT_THAT(host.console(), Not(HasSubstr("Configuration OK")));
    // The good file leaves the boot directory open: said after the problem.
    EXPECT_THAT(host.console(),
                HasSubstr(c.report +
                          "Warning: the boot directory C:\\ is open to callers of level 2 and up, below the "
                          "operator's level 9\n\n\n\nCorvalen Execution Aborted!\n\n"));
  }
}

// Lines the reader passes over in silence: the file is good, but --check
// says what it did not take.
TEST(Check, LinesTheReaderIgnoresAreWarnedOf) {
  CheckHost host(kGood + "RINGBAK:N\r\n CHAT:N\r\nHELLO THERE\r\nINIT:" + std::string(80, 'X') + "\r\n", "odd");
  EXPECT_EQ(host.run(), 0) << host.console();
  EXPECT_THAT(host.summary(),
              testing::EndsWith("Warning: CORVALEN.CFG line 23 (RINGBAK): not a keyword, so the line is ignored; "
                                "nearest keyword RINGBACK:\n"
                                "Warning: CORVALEN.CFG line 24 (CHAT): white space before the keyword, so the line "
                                "is ignored\n"
                                "Warning: CORVALEN.CFG line 25 (HELLO): not a keyword, so the line is ignored\n"
                                "Warning: CORVALEN.CFG line 26: longer than 75 characters: from the 76th on it is "
                                "read as a line of its own\n"));
}

}  // namespace
