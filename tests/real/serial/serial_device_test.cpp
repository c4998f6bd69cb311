/*
 * Tests the serial device on a real kernel terminal, with a pty standing in for the line. Bytes
 * written to the master come out of the device's read and the other way round, and terminal
 * settings are read back through the device's descriptor. Further tests cover hang-up, poll
 * interest and open errors. The last one puts the port and modem layers on top and runs a command
 * and its answer through the whole path.
 */
#include "real/serial/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/modem.h"
#include "comm/serial_port.h"
#include "dos/dosfs.h"
#include "machine/console.h"
#include "machine/keyboard.h"
#include "pc/text_console.h"
#include "pc/video_memory.h"
#include "sim/recording_console.h"
#include "state/host_state.h"
#include "wiring/host_machine.h"

namespace {

// A pty pair: the device under test opens the slave by name, the test plays
// the modem on the master.
struct PtyRealTime : testing::Test {
  // A constructor cannot end the test, so on failure device stays null and each test using the
  // fixture asserts it first.
  PtyRealTime() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    path = name;
    std::string err;
    device = SerialDevice::open(path, &err);
    EXPECT_NE(device, nullptr) << err;
  }
  ~PtyRealTime() override {
    device.reset();
    // The descriptors are -1 if openpty failed, and master is also -1 once a test has closed it.
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  // Reads what the device can give within a second.
  std::string read_device(std::size_t want) {
    std::string got;
    // Up to 100 waits of 10 ms. On a timeout the short string is returned and the caller's
    // comparison fails; it may also hold more than want.
    for (int i = 0; i < 100 && got.size() < want; ++i) {
      pollfd p{device->fd(), POLLIN, 0};
      ::poll(&p, 1, 10);
      std::uint8_t buf[256];
      std::size_t n = device->read(buf, sizeof buf);
      got.append(reinterpret_cast<char*>(buf), n);
    }
    return got;
  }
  std::string read_master(std::size_t want) {
    std::string got;
    for (int i = 0; i < 100 && got.size() < want; ++i) {
      pollfd p{master, POLLIN, 0};
      // The master is left in blocking mode, so a read with nothing waiting would stall the test
      // beyond its time limit.
      if (::poll(&p, 1, 10) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  int master = -1;
  int slave = -1;
  std::string path;
  std::unique_ptr<SerialDevice> device;
};

TEST_F(PtyRealTime, CarriesEveryByteValueRawBothWays) {
  ASSERT_NE(device, nullptr);
  std::string all;
  // The full range includes CR, Ctrl-C, XON and XOFF, which a terminal in its usual modes would
  // translate or act on instead of passing through.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  ASSERT_EQ(::write(master, all.data(), all.size()), 256);
  EXPECT_EQ(read_device(256), all);

  std::size_t taken = device->write(reinterpret_cast<const std::uint8_t*>(all.data()), all.size());
  EXPECT_EQ(taken, 256u);
  EXPECT_EQ(read_master(256), all);
}

TEST_F(PtyRealTime, IsRaw8N1) {
  ASSERT_NE(device, nullptr);
  termios t{};
  ASSERT_EQ(tcgetattr(device->fd(), &t), 0);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  // IXON would take 0x11 and 0x13 as flow control, and ICRNL would turn CR into LF.
  EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

TEST_F(PtyRealTime, WithoutModemLinesReportsCarrierAndNoRing) {
  ASSERT_NE(device, nullptr);
  device->set_modem_control(true, true);  // refused by a pty, harmlessly
  device->set_modem_control(false, false);
  // With no modem lines to ask, the device counts the line as connected, whatever was last set on
  // the control lines.
  EXPECT_TRUE(device->carrier_detect());
  EXPECT_FALSE(device->ring_indicator());
}

TEST_F(PtyRealTime, LosesCarrierWhenTheFarSideCloses) {
  ASSERT_NE(device, nullptr);
  ::close(master);
  // Keeps the destructor from closing the same number again, which could belong to another
  // descriptor by then.
  master = -1;
  std::uint8_t buf[16];
  // The read comes first: it meets the closed far side and returns 0 bytes, and the hang-up state
  // is checked after it.
  EXPECT_EQ(device->read(buf, sizeof buf), 0u);
  EXPECT_TRUE(device->hung_up());
  EXPECT_FALSE(device->carrier_detect());
  std::uint8_t out[3] = {'a', 'b', 'c'};
  EXPECT_EQ(device->write(out, 3), 3u) << "bytes to a dead line go nowhere, they do not block the host";
  std::vector<pollfd> fds;
  device->add_poll_fds(&fds);
  EXPECT_TRUE(fds.empty()) << "a hung-up device must not keep the pump awake";
}

TEST_F(PtyRealTime, SetsStandardAndOtherSpeeds) {
  ASSERT_NE(device, nullptr);
  device->set_speed(9600);
  EXPECT_EQ(device->speed(), 9600);
  termios t{};
  // Reading the settings back shows that the speed reached the kernel, not just the device's own
  // record.
  ASSERT_EQ(tcgetattr(device->fd(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  device->set_speed(14400);  // no B constant for this one
  EXPECT_EQ(device->speed(), 14400);
}

TEST_F(PtyRealTime, LeavesInputOutOfThePollWhileTheHostRingIsFull) {
  ASSERT_NE(device, nullptr);
  std::vector<pollfd> fds;
  device->add_poll_fds(&fds);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].events, POLLIN);
  device->set_input_wanted(false);
  fds.clear();
  device->add_poll_fds(&fds);
  // The entry must be gone, not merely have its events cleared: poll reports a hang-up even when
  // no events are asked for, and unread input would wake a POLLIN wait at once, over and over.
  EXPECT_TRUE(fds.empty());
}

TEST(SerialDeviceOpen, ReportsWhatWentWrong) {
  std::string err;
  EXPECT_EQ(SerialDevice::open("/nonexistent/ttyS9", &err), nullptr);
  EXPECT_NE(err.find("/nonexistent/ttyS9"), std::string::npos) << err;
  // /dev/null opens without trouble but is no terminal, so this reaches a later check than the
  // missing path does.
  EXPECT_EQ(SerialDevice::open("/dev/null", &err), nullptr);
  EXPECT_NE(err.find("not a serial device"), std::string::npos) << err;
}

// The production pump end to end: the port on a real descriptor, a modem's
// answer read through the rings with the real clock.
TEST_F(PtyRealTime, ProductionPumpReadsAModemResponseThroughThePort) {
  ASSERT_NE(device, nullptr);
  auto hs = std::make_unique<HostState>();
  dos::Fs files(".");
  RecordingConsole console;
  VideoMemory video;
  TextConsole screen{video, &console};
  NullKeyboard keys;
  // Built from the objects above, so it is declared after them and destroyed before them.
  HostMachine m(*hs, files, screen, keys);
  m.set_line(device.get());
  // The state needs its machine before the port is opened, as the port and modem calls are handed
  // only the state and the port.
  hs->machine = &m.machine();
  hs->port = port_open(*hs, 0x3F8, 12);
  ASSERT_NE(hs->port, nullptr);
  port_configure(*hs, *hs->port, 2400, 'N', 8, 1);

  modem_send(*hs, "AT\r", 1000);
  // Lets the command leave the port before the test looks for it on the master.
  port_wait_sent(*hs, *hs->port);
  EXPECT_EQ(read_master(3), "AT\r");
  // The answer is already waiting in the terminal when the modem code starts to read. Its CR LF
  // framing is stripped, so six bytes come back as "OK".
  ASSERT_EQ(::write(master, "\r\nOK\r\n", 6), 6);
  modem_read_response(*hs, 2000);
  EXPECT_EQ(hs->response.view(), "OK");
  // Closed while m still exists, because hs outlives m and holds a pointer to its machine.
  port_close(*hs);
}

}  // namespace
