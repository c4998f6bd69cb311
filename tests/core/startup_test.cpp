// Start-up and shut-down on the simulated machine: the abort report, the
// start-up merge of a leftover log whatever the configuration says, the
// debug line, and a start-up directory on another drive.
#include "core/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "dos/dosfs.h"
#include "sim/sim_machine.h"
#include "state/host_state.h"

namespace fs = std::filesystem;

namespace {

// Each test writes its files under the C: root, then calls startup, startup_line where the line is
// needed, and shutdown, passing the same StartupOutcome along.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart; a leftover directory of the same name is
    // removed first.
    root = fs::temp_directory_path() / ("corvalen-startup-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "c" / "FILES");
    fs::create_directories(root / "d" / "AREA");
    dosfs = std::make_unique<dos::Fs>((root / "c").string());
    std::string err;
    ASSERT_TRUE(dosfs->map_drive('D', (root / "d").string(), &err)) << err;
    sim.machine.fs = *dosfs;
  }
  void TearDown() override { fs::remove_all(root); }

  void write(const std::string& rel, const std::string& text) {
    // Binary mode keeps each \r\n exactly as written, which the byte-for-byte log comparison
    // relies on.
    std::ofstream(root / "c" / rel, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, so absence has to be checked separately
  // with fs::exists.
  std::string read(const std::string& rel) {
    std::ifstream in(root / "c" / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Supplies a configuration that startup accepts; extra is appended as it is and must bring its
  // own line ends.
  static std::string config(const std::string& extra) {
    return "PORT:1\r\nBAUD:2400\r\nINIT:ATZ\r\nUSER:JOHN,SMITH,SECRET,5\r\n" + extra;
  }

  fs::path root;
  // Must stay ahead of sim, whose initialiser dereferences this pointer.
  std::unique_ptr<HostState> hs = std::make_unique<HostState>();
  SimMachine sim{*hs};
  std::unique_ptr<dos::Fs> dosfs;
};

TEST_F(StartupTest, NoConfigurationEndsInTheAbortReportBackOnTheBootDirectory) {
  StartupOutcome out;
  EXPECT_FALSE(startup(*hs, &out));
  shutdown(*hs, out);
  const std::string& text = sim.console.text();
  std::size_t reader = text.find("Config file error occurred");
  std::size_t report = text.find("Corvalen Execution Aborted!");
  ASSERT_NE(reader, std::string::npos) << text;
  ASSERT_NE(report, std::string::npos) << text;
  EXPECT_LT(reader, report);
  // Searching from the report's position proves that the reason stands after the heading, not
  // merely somewhere in the reader's output.
  EXPECT_NE(text.find("Unable to find CORVALEN.CFG", report), std::string::npos) << text;
  EXPECT_FALSE(out.port_open);
  EXPECT_EQ(dosfs->current_drive(), 2);
  EXPECT_EQ(dosfs->current_dir(), "C:\\");
}

TEST_F(StartupTest, LeftoverTemporaryLogIsMergedEvenWhenTheConfigurationIsFaulty) {
  // Port 9 is refused, so startup fails, yet the merge must still have happened.
  write("CORVALEN.CFG", "PORT:9\r\n");
  write("CORVALEN.TMP", "\r\nJOHN SMITH logged on\r\n");
  write("CORVALEN.LOG", "older block\r\n");
  StartupOutcome out;
  EXPECT_FALSE(startup(*hs, &out));
  shutdown(*hs, out);
  // The leftover text goes in front of the existing log, so the newest block comes first.
  EXPECT_EQ(read("CORVALEN.LOG"), "\r\nJOHN SMITH logged on\r\nolder block\r\n");
  EXPECT_FALSE(fs::exists(root / "c" / "CORVALEN.TMP"));
  EXPECT_NE(sim.console.text().find("Invalid COM Port"), std::string::npos);
}

TEST_F(StartupTest, DebugLineAndAStartUpDirectoryOnAnotherDrive) {
  write("CORVALEN.CFG", "DBUG\r\n" + config("START:D:\\AREA\r\n"));
  StartupOutcome out;
  ASSERT_TRUE(startup(*hs, &out)) << hs->abort_message.view();
  EXPECT_NE(sim.console.text().find("Debug ON"), std::string::npos);
  ASSERT_TRUE(startup_line(*hs, &out)) << hs->abort_message.view();
  EXPECT_FALSE(out.error);
  EXPECT_TRUE(out.port_open);
  // startup_line leaves the host on D: (drive 3) in the configured directory; shutdown later has
  // to bring it back to C:\.
  EXPECT_EQ(hs->start_drive, 3);
  EXPECT_EQ(dosfs->current_drive(), 3);
  EXPECT_EQ(dosfs->current_dir(), "D:\\AREA");
  EXPECT_NE(sim.console.text().find("Init. attempt #1"), std::string::npos);

  shutdown(*hs, out);
  EXPECT_EQ(dosfs->current_drive(), 2);
  EXPECT_EQ(dosfs->current_dir(), "C:\\");
  EXPECT_EQ(sim.console.text().find("Corvalen Execution Aborted!"), std::string::npos);
}

TEST_F(StartupTest, StartUpDirectoryThatCannotBeEnteredEndsBeforeTheFirstPass) {
  write("CORVALEN.CFG", config("START:C:\\NOWHERE\r\n"));
  StartupOutcome out;
  // The bad directory does not fail startup, because it is only entered in startup_line.
  ASSERT_TRUE(startup(*hs, &out));
  // The return value is true even though the directory failed, so a caller has to look at
  // end_requested as well.
  EXPECT_TRUE(startup_line(*hs, &out));
  EXPECT_TRUE(out.error);
  EXPECT_TRUE(out.end_requested);
  EXPECT_EQ(hs->abort_message.view(), "Error accessing Start-up directory!");
}

}  // namespace
