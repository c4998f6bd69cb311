/*
 * Runs startup_open_line against a simulated machine, modem and temporary C: and D: trees, then
 * checks the result, the error flag, the abort message, the console text and the state of the
 * port. The fixture builds a host state with working settings; a test alters those settings and
 * then calls run(), since the settings are read during that call. Tests that loop over cases close
 * the line, replace the host state and configure again before each run. The closing tests cover a
 * machine without a line and repeated shut-down.
 */
#include "core/startup_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "comm/serial_port.h"
#include "dos/dosfs.h"
#include "sim/sim_machine.h"
#include "state/host_state.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// Holds the directories that the settings may name. C:\NOWHERE and C:\MISSING are left out on
// purpose, so entering them fails.
struct TempTree {
  TempTree() {
    std::string tmpl = (fs::temp_directory_path() / "corvalen-startup-XXXXXX").string();
    // mkdtemp replaces the X characters in place, which is why the template is a mutable string
    // and not a constant.
    root = ::mkdtemp(tmpl.data());
    fs::create_directories(fs::path(root) / "C" / "FILES");
    fs::create_directories(fs::path(root) / "C" / "UP");
    fs::create_directories(fs::path(root) / "D" / "WORK");
  }
  ~TempTree() { fs::remove_all(root); }
  std::string root;
};

// Member order matters: files is built from tree.root, and the simulator is built on *hs.
// Destruction runs in reverse, so the simulator goes before the host state and the directories are
// deleted last.
struct StartupLine : testing::Test {
  StartupLine() : hs(std::make_unique<HostState>()), files(tree.root + "/C") {
    std::string err;
    EXPECT_TRUE(files.map_drive('D', tree.root + "/D", &err)) << err;
    configure(HayesOptions{});
  }
  // The destructor body runs before any member is destroyed, so the line is closed while the host
  // state and simulator still exist.
  ~StartupLine() override { shutdown_close_line(*hs); }

  // Replaces the simulator and rewrites the port, speed, modem strings and start-up directory, so
  // a test must make its own changes to these after this call. The ASSERT macros need a function
  // returning void, so they could not stand directly in the constructor.
  void configure(HayesOptions options) {
    sim = std::make_unique<SimMachine>(*hs, std::move(options));
    sim->machine.fs = files;
    hs->settings.com_port = 1;
    hs->settings.baud_rate = 2400;
    ASSERT_TRUE(hs->settings.modem_reset.assign("ATZ\r"));
    ASSERT_TRUE(hs->settings.modem_init.assign("ATE0V1\r"));
    ASSERT_TRUE(hs->settings.startup_dir.assign("C:\\FILES"));
  }
  LineStartup run() { return startup_open_line(*hs, &error); }
  const std::string& console() { return sim->console.text(); }
  std::vector<std::string> commands() { return sim->modem.commands(); }

  TempTree tree;
  std::unique_ptr<HostState> hs;
  dos::Fs files;
  std::unique_ptr<SimMachine> sim;
  bool error = false;
};

TEST_F(StartupLine, ResetsAndInitialisesTheModem) {
  hs->settings.debug = 1;
  EXPECT_EQ(run(), LineStartup::kReady);
  EXPECT_FALSE(error);
  EXPECT_EQ(commands(), (std::vector<std::string>{"ATZ", "ATE0V1"}));
  EXPECT_EQ(console(),
            "COM1 at 0x3F8, vector 12 (IRQ 4), 2400 bit/s, MCR 0x0B, IER 0x01, rx 0, tx 0\r\n"
            "Reset attempt #1\tResponse:OK\r\n"
            "Init. attempt #1\tResponse:OK\r\n");
  ASSERT_NE(hs->port, nullptr);
  EXPECT_EQ(sim->line.speed(), 2400);
  EXPECT_TRUE(sim->line.dtr());
  // Drives count from zero at A:, so C: is 2 and D: is 3.
  EXPECT_EQ(hs->start_drive, 2);
  EXPECT_EQ(files.current_drive(), 2);
}

TEST_F(StartupLine, AModemThatAnswersOnlySlowlyTypedCommandsIsInitialisedOnTheFirstPacedAttempt) {
  configure(HayesOptions{.reply = HayesReply::kOnlyPaced});
  hs->settings.modem_reset.clear();  // no reset command is sent
  hs->settings.debug = 1;
  EXPECT_EQ(run(), LineStartup::kReady);
  EXPECT_FALSE(error);
  // Three commands at normal pace go unanswered and the first paced one gets OK, which makes four
  // identical entries.
  EXPECT_EQ(commands(), std::vector<std::string>(4, "ATE0V1"));
  EXPECT_THAT(console(), HasSubstr("Init. attempt #1\tResponse:\r\n"
                                   "Init. attempt #2\tResponse:\r\n"
                                   "Init. attempt #3\tResponse:\r\n"
                                   "Init. attempt #S1\tResponse:OK\r\n"));
  EXPECT_THAT(console(), Not(HasSubstr("Reset")));
  EXPECT_THAT(console(), Not(HasSubstr("#S2")));
}

TEST_F(StartupLine, ModemFailures) {
  struct Case {
    HayesReply reply;
    bool reset;
    std::string abort_message;
    std::size_t commands;
  };
  // A failed reset stops after 3 commands, so init is never sent. Init gets 6: three at normal
  // pace, then three paced ones. An ERROR reply uses up attempts just as silence does.
  const Case cases[] = {
      {HayesReply::kSilent, true, "Error in modem reset command string\r\n", 3},
      {HayesReply::kError, false, "Error in modem init command string\r\n", 6},
      {HayesReply::kSilent, false, "Error in modem init command string\r\n", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.abort_message);
    shutdown_close_line(*hs);
    hs = std::make_unique<HostState>();
    configure(HayesOptions{.reply = c.reply});
    // With the reset string left in place, the run would end at the reset and never reach the init
    // failure.
    if (!c.reset) hs->settings.modem_reset.clear();
    error = false;
    EXPECT_EQ(run(), LineStartup::kShutDown);
    EXPECT_TRUE(error);
    EXPECT_EQ(hs->abort_message.view(), c.abort_message);
    EXPECT_EQ(commands().size(), c.commands);
    EXPECT_NE(hs->port, nullptr) << "shut-down closes it";
  }
}

TEST_F(StartupLine, IsdnSendsNoInitAndKeepsDtrLow) {
  hs->settings.isdn = 1;
  // With no reset string, an init command would be the only thing left to appear in the command
  // list.
  hs->settings.modem_reset.clear();
  hs->settings.debug = 1;
  EXPECT_EQ(run(), LineStartup::kReady);
  EXPECT_TRUE(commands().empty());
  EXPECT_FALSE(sim->line.dtr());
  EXPECT_TRUE(sim->line.rts());
  EXPECT_THAT(console(), HasSubstr("ISDN mode enabled\r\n"));
}

TEST_F(StartupLine, FaxModemPortIsOpenedButNeitherConfiguredNorCommanded) {
  hs->settings.fax_modem = 1;
  EXPECT_EQ(run(), LineStartup::kReady);
  ASSERT_NE(hs->port, nullptr);
  // The fixture's reset and init strings are still set, so the empty line shows that fax mode
  // skips both.
  EXPECT_TRUE(sim->line.sent().empty());
  EXPECT_EQ(hs->port->divisor, 0);
  EXPECT_EQ(hs->port->interrupt_enable, 0);
  EXPECT_EQ(sim->line.speed(), 0);
  EXPECT_FALSE(sim->line.dtr());
}

TEST_F(StartupLine, PortAddressAndVector) {
  struct Case {
    std::int16_t com;
    std::int16_t irq_vector;  // as configured; 0 = none
    std::uint16_t base;
    std::int16_t vector;
  };
  // The vector is 8 plus the IRQ: IRQ 4 gives 12 for COM1 and COM3, IRQ 3 gives 11 for COM2 and
  // COM4. A configured vector overrides that default, as with COM2 on 15.
  for (Case c : {Case{2, 0, 0x2F8, 11}, Case{1, 0, 0x3F8, 12}, Case{3, 0, 0x3E8, 12}, Case{4, 0, 0x2E8, 11},
                 Case{2, 15, 0x2F8, 15}}) {
    SCOPED_TRACE(c.com);
    shutdown_close_line(*hs);
    hs = std::make_unique<HostState>();
    configure(HayesOptions{});
    hs->settings.com_port = c.com;
    hs->settings.irq_vector = c.irq_vector;
    run();
    ASSERT_NE(hs->port, nullptr);
    EXPECT_EQ(hs->port->base, c.base);
    EXPECT_EQ(hs->port->vector, c.vector);
    // The vector in use is written back to the settings, so a configured 0 becomes 11 or 12.
    EXPECT_EQ(hs->settings.irq_vector, c.vector);
  }
}

TEST_F(StartupLine, LockedSpeedIsTheConnectionSpeed) {
  hs->settings.baud_locked = 1;
  hs->settings.baud_rate = 19200;
  hs->settings.debug = 1;
  EXPECT_EQ(run(), LineStartup::kReady);
  EXPECT_EQ(hs->session.connect_baud, 19200);
  EXPECT_THAT(console(), HasSubstr("Baud rate locked at 19200\r\n"));
}

TEST_F(StartupLine, Directories) {
  struct Case {
    std::string upload_dir;  // empty: none configured
    std::string startup_dir;
    LineStartup result;
    std::string abort_message;
    int drive;
  };
  // The two failures end differently: a bad upload directory shuts down, a bad start-up directory
  // requests an end. The last case also shows that a lower-case drive letter is accepted and that
  // the current drive follows the start-up directory.
  const Case cases[] = {
      {"C:\\UP", "C:\\FILES", LineStartup::kReady, "", 2},
      {"C:\\NOWHERE", "C:\\FILES", LineStartup::kShutDown, "Error accessing Default Upload directory!", 2},
      {"", "C:\\MISSING", LineStartup::kEndRequested, "Error accessing Start-up directory!", 2},
      {"C:\\UP", "d:\\WORK", LineStartup::kReady, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.upload_dir + " " + c.startup_dir);
    shutdown_close_line(*hs);
    hs = std::make_unique<HostState>();
    configure(HayesOptions{});
    // The file system object outlives each case, unlike the host state and simulator, so a drive
    // change must be undone here.
    files.select_drive(2);
    hs->settings.upload_dir_set = !c.upload_dir.empty();
    ASSERT_TRUE(hs->settings.upload_dir.assign(c.upload_dir));
    ASSERT_TRUE(hs->settings.startup_dir.assign(c.startup_dir));
    error = false;
    EXPECT_EQ(run(), c.result);
    EXPECT_EQ(error, !c.abort_message.empty());
    EXPECT_EQ(hs->abort_message.view(), c.abort_message);
    EXPECT_EQ(files.current_drive(), c.drive);
    if (c.result == LineStartup::kReady) {
      EXPECT_EQ(hs->start_drive, c.drive);
    }
  }
}

TEST_F(StartupLine, NoLineMeansNoPort) {
  sim->machine.line = nullptr;
  EXPECT_EQ(run(), LineStartup::kShutDown);
  EXPECT_EQ(hs->abort_message.view(), "Insufficient memory to create port buffers\r\n");
  // Unlike a modem failure, which leaves the port open for shut-down to close, this one never
  // creates it.
  EXPECT_EQ(hs->port, nullptr);
}

TEST_F(StartupLine, ShutDownDropsTheModemLines) {
  run();
  ASSERT_TRUE(sim->line.dtr());
  shutdown_close_line(*hs);
  EXPECT_EQ(hs->port, nullptr);
  EXPECT_FALSE(sim->line.dtr());
  EXPECT_FALSE(sim->line.rts());
  shutdown_close_line(*hs);  // nothing open: nothing happens
}

}  // namespace
