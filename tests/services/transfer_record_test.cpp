// Each transfer's line in the record of calls: name, protocol, bytes,
// seconds and outcome, for the built-in XModem and for the operator's
// external protocols (real shell scripts on the simulated line).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "log/log.h"
#include "dos/dosfs.h"
#include "machine/machine.h"
#include "services/transfer_link.h"
#include "services/transfers.h"
#include "sim/sim_session.h"
#include "sim/sim_xmodem_peer.h"
#include "state/host_state.h"

namespace {

using testing::ElementsAre;
using testing::MatchesRegex;

// A download program that sends nothing; an upload program that receives
// five bytes into the file it is given.
const char kExternals[] = "EXTERNAL:Zmodem,ZMSEND,ZMRECV\n";
const char kSend[] = "exit 0\n";
const char kReceive[] = "printf 'hello' > \"$CORVALEN_FILE\"\n";

std::vector<std::uint8_t> some_bytes(std::size_t n) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

struct TransferRecord : testing::Test {
  TransferRecord() : host(sim_config("USER:JOHN SMITH SECRET 5\n", kExternals)) {
    host.sim.line.keep_record((host.root / "calls.log").string());
    host.write_file("ZMSEND.BAT", kSend);
    host.write_file("ZMRECV.BAT", kReceive);
    peer.attach(host.sim);
    host.online_in("C:\\");
  }
  void run(const std::string& line, void (*command)(HostState&)) {
    ASSERT_TRUE(host.hs.response.assign(line));
    command(host.hs);
  }
  // The host's events: each line after its time, door and address, the
  // call's answer left out.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    const std::string text = host.read_file("calls.log");
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
      std::string l = text.substr(from, at - from);
      for (int field = 0; field < 3; ++field) l.erase(0, l.find(' ') + 1);
      if (!l.starts_with("answered")) out.push_back(l);
    }
    return out;
  }
  SimXmodemPeer peer;  // outlives the host's last turn
  SimSession host;
};

TEST_F(TransferRecord, XModemBothWays) {
  host.write_file("DATA.BIN", std::string(1000, 'x'));
  host.caller().expect("Enter a number : ").type("2\r").then([&] { peer.start_receive(); });
  run("D data.bin", download_file);
  host.caller().expect("Enter a number : ").type("1\r").then([&] { peer.start_send(some_bytes(300), 128); });
  run("U up.bin", upload_file);
  // Nobody answers: the host waits its minute for the receiver.
  host.caller().expect("Enter a number : ").type("1\r");
  run("D data.bin", download_file);

  EXPECT_THAT(events(),
              ElementsAre(MatchesRegex("download file=DATA\\.BIN protocol=1K-XModem bytes=1000 seconds=[0-9]+ "
                                       "outcome=successful"),
                          // Whole blocks reach the file.
                          MatchesRegex("upload file=UP\\.BIN protocol=XModem bytes=384 seconds=[0-9]+ "
                                       "outcome=successful"),
                          MatchesRegex("download file=DATA\\.BIN protocol=XModem bytes=0 seconds=6[0-9] "
                                       "outcome=failed")));
}

TEST_F(TransferRecord, ExternalProtocolsByTheFileTheyLeave) {
  host.write_file("DATA.BIN", std::string(1000, 'x'));
  host.caller().expect("Enter a number : ").type("3\r");
  run("D data.bin", download_file);
  host.caller().expect("Enter a number : ").type("3\r");
  run("U new.txt", upload_file);
  host.write_file("ZMRECV.BAT", "exit 0\n");  // receives nothing
  host.caller().expect("Enter a number : ").type("3\r");
  run("U none.txt", upload_file);

  EXPECT_THAT(events(),
              ElementsAre(MatchesRegex("download file=DATA\\.BIN protocol=Zmodem bytes=1000 seconds=[0-9]+ "
                                       "outcome=unknown"),
                          MatchesRegex("upload file=NEW\\.TXT protocol=Zmodem bytes=5 seconds=[0-9]+ "
                                       "outcome=successful"),
                          MatchesRegex("upload file=NONE\\.TXT protocol=Zmodem bytes=0 seconds=[0-9]+ "
                                       "outcome=failed")));
}

// A download's bytes are what the sender took of the file, block by block,
// not what the file layer read ahead of the blocks: a transfer cut short
// records the blocks it sent.
TEST_F(TransferRecord, ADownloadCountsWhatTheSenderTookNotWhatWasReadAhead) {
  host.write_file("DATA.BIN", std::string(300 * 1024, 'x'));
  auto f = host.hs.machine->fs->open("DATA.BIN", dos::OpenMode::kRead, dos::FileKind::kBinary);
  ASSERT_TRUE(f);
  FileTransferInput input(*f);
  std::uint8_t block[1024];
  ASSERT_EQ(input.read(block, sizeof block), sizeof block);
  ASSERT_EQ(input.read(block, 128), 128u);
  EXPECT_GT(f->position(), 1024 + 128) << "the file is read ahead";
  EXPECT_EQ(input.handed_out(), 1024 + 128);
}

}  // namespace
