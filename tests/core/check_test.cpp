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
    "USER:GUEST CALLER VISITOR 0\r\n";

// A host directory with the directories kGood names (one personal directory
// made already), a leftover temporary log and an older log.
struct CheckHost {
  explicit CheckHost(const std::string& config, const std::string& name) {
    root = fs::temp_directory_path() / ("corvalen-check-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(root);
    for (const char* d : {"FILES/PRIVATE", "UPLOAD", "HOME/SYSOPOPE"}) fs::create_directories(root / d);
    write("CORVALEN.CFG", config);
    write("CORVALEN.TMP", "\r\nJOHN SMITH logged on\r\n");
    write("CORVALEN.LOG", "older block\r\n");
    dosfs = std::make_unique<dos::Fs>(root.string());
    sim.machine.fs = dosfs.get();
    options.check = true;
    options.open_line = [this](int, std::string*) {
      ++lines_opened;
      return true;
    };
    options.describe_line = [](int com) { return "the line of COM" + std::to_string(com); };
  }
  ~CheckHost() { fs::remove_all(root); }

  void write(const std::string& rel, const std::string& text) {
    std::ofstream(root / rel, std::ios::binary) << text;
  }
  // Every entry below the host directory, with the contents of the files.
  std::map<std::string, std::string> disk() const {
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
    std::size_t at = console().find("Configuration OK");
    return at == std::string::npos ? std::string() : console().substr(at);
  }
  int run() { return host_run(*hs, options); }

  fs::path root;
  std::unique_ptr<HostState> hs = std::make_unique<HostState>();
  SimMachine sim{*hs};
  std::unique_ptr<dos::Fs> dosfs;
  HostRunOptions options;
  int lines_opened = 0;
};

TEST(Check, AGoodFileIsSummedUpAndTheDiskLeftAsItWas) {
  CheckHost host(kGood, "good");
  const auto before = host.disk();
  EXPECT_EQ(host.run(), 0) << host.console();
  EXPECT_EQ(host.disk(), before) << "nothing made, nothing merged";
  EXPECT_EQ(host.lines_opened, 0);
  EXPECT_EQ(host.summary(),
            "Configuration OK\n"
            "Port: COM2 at 0x2F8, IRQ 3, on the line of COM2\n"
            "Speed: 19200 bit/s, locked\n"
            "Accounts: 4\n"
            "  SYSOP OPERATOR, level 10\n"
            "  ALICE MEMBER, level 5\n"
            "  BOB BUILDER, level 7\n"
            "  GUEST CALLER, level 0\n"
            "Access rules: 2; any other directory: level 2\n"
            "  C:\\FILES\\PRIVATE, level 8\n"
            "  D:, level 6\n"
            "Start-up directory: C:\\FILES\n"
            "Upload directory: C:\\UPLOAD, level 3\n"
            "Personal directories: C:\\HOME, for level 5 and up\n"
            "  would create C:\\HOME\\ALICEMEM\n"
            "  would create C:\\HOME\\BOBBUILD\n"
            "Warning: the boot directory C:\\ is open to callers of level 2 and up, below the operator's level 11\n"
            "Protocols: 1\n"
            "  Zmodem: ZS.BAT, ZR.BAT\n"
            "Call event: at 03:00, dial ATDT5551234, log on as REMOTE USER, 2 redials\n"
            "  send OUT.TXT by XModem\n"
            "  receive IN.TXT by 1K-XModem in PERSONAL, overwrite\n"
            "Exit time: 04:00\n"
            "Leftover temporary log: start-up would merge it into CORVALEN.LOG\n");
  for (const char* password : {"TOPSECRT", "WONDER", "HAMMER", "VISITOR", "FARPASS"}) {
    EXPECT_THAT(host.console(), Not(HasSubstr(password)));
  }
}

TEST(Check, WhatIsNotConfiguredIsSaidSo) {
  CheckHost host("PORT:1\r\nBAUD:2400\r\nINIT:ATZ\r\nSTART:C:\\\r\nUSER:JOHN SMITH SECRET 5\r\n", "bare");
  fs::remove(host.root / "CORVALEN.TMP");
  EXPECT_EQ(host.run(), 0) << host.console();
  EXPECT_EQ(host.summary(),
            "Configuration OK\n"
            "Port: COM1 at 0x3F8, IRQ 4, on the line of COM1\n"
            "Speed: 2400 bit/s, not locked\n"
            "Accounts: 1\n"
            "  JOHN SMITH, level 5\n"
            "Access rules: none; any other directory: open to every caller\n"
            "Start-up directory: C:\\\n"
            "Upload directory: none\n"
            "Personal directories: off\n"
            "Warning: the boot directory C:\\ is the start-up directory, open to every caller\n"
            "Protocols: none\n"
            "Call event: none\n"
            "Exit time: none\n");
}

// Callers who may stand in the boot directory may list it and take what
// lies there beside the files kept from them.
TEST(Check, ABootDirectoryOpenToCallersIsWarnedOf) {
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
    CheckHost host(base + c.config, "boot");
    ASSERT_TRUE(host.dosfs->map_drive('D', (host.root / "UPLOAD").string(), nullptr));
    EXPECT_EQ(host.run(), 0) << host.console();
    const std::string summary = host.summary();
    EXPECT_THAT(summary, HasSubstr("Personal directories: off\n" + c.warning + "Protocols: none\n"));
  }
}

// A faulty file gets the host's own report, and still nothing is made or
// merged.
TEST(Check, AFaultyFileGetsTheHostsReport) {
  struct Case {
    std::string config;
    std::string message;
    const char* in_the_way = nullptr;  // a file where a personal directory belongs
  };
  const Case cases[] = {
      {"PORT:9\r\n" + kGood, "Invalid COM Port"},
      {kGood + "PERSONAL:C:\\NOHOME,5\r\n", "Error accessing Personal directory area!"},
      {kGood, "Unable to access/create directory for ALICE MEMBER", "HOME/ALICEMEM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    CheckHost host(c.config, "faulty");
    if (c.in_the_way != nullptr) host.write(c.in_the_way, "a file");
    const auto before = host.disk();
    EXPECT_EQ(host.run(), 1);
    EXPECT_EQ(host.disk(), before) << "nothing made, nothing merged";
    EXPECT_THAT(host.console(), HasSubstr("Config file error occurred\r\n" + c.message));
    EXPECT_THAT(host.console(), HasSubstr("Corvalen Execution Aborted!\n\n" + c.message));
    EXPECT_THAT(host.console(), Not(HasSubstr("Configuration OK")));
    EXPECT_EQ(host.lines_opened, 0);
  }
}

}  // namespace
