// Downloads and uploads through the simulated line, with the XModem engine
// as the caller's terminal program at the far end.

#include "services/transfers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "log/log.h"
#include "pc/screen_text.h"
#include "real/tty/terminal_signals.h"
#include "services/protocol_menu.h"
#include "services/file_commands.h"
#include "sim/sim_session.h"
#include "sim/sim_xmodem_peer.h"
#include "state/host_state.h"

namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using Bytes = std::vector<std::uint8_t>;

// Fills n bytes from a generator seeded with the given number. The same size and seed give the
// same bytes in each run, so a failure can be repeated, and different seeds keep one test's file
// from passing for another's.
Bytes some_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Both conversions go by iterators rather than by C strings, so NUL bytes inside a transferred
// file survive and the length stays exact.
std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// What a receiver is left with after XModem, which carries no file length: the last block is
// filled up with 0x1A. 1000 bytes in blocks of 128 become (7 + 1) * 128 = 1024, a whole number of
// blocks stays as it is, and an empty file becomes one full block of filler.
Bytes padded(Bytes b, std::size_t block) {
  if (b.empty() || b.size() % block != 0) b.resize((b.size() / block + 1) * block, 0x1A);
  return b;
}

// The two protocols take the menu numbers after the built-in ones, in this order: 3 is Zmodem and
// 4 is Kermit. The tests that type 3 or 4 depend on that order.
const char kExternals[] = "EXTERNAL:Zmodem,ZMSEND,ZMRECV\nEXTERNAL:Kermit,KSEND,KRECV\n";

// A host already online with user 0 logged on, so that a test can call one command directly
// without playing the logon. The far end has two halves: the caller's script, which answers
// prompts, and the peer, which speaks XModem once a script step starts it. A derived fixture that
// passes its own extra text replaces kExternals, and then has no external protocols.
struct Transfers : testing::Test {
  explicit Transfers(int level = 5, const std::string& extra = kExternals)
      : host(sim_config("USER:JOHN SMITH SECRET " + std::to_string(level) + "\n", "SYSOP:10\n" + extra)) {
    peer.attach(host.sim);
    host.answer();
    // The logon dialogue is skipped, so the state it would leave is set by hand. The logon line is
    // written too, because logged() counts on finding it ahead of the transfer entries.
    host.hs.session.current_user = 0;
    host.hs.session.expert_mode = 1;
    log_logon(host.hs, host.hs.tables.users[0].first_name, host.hs.tables.users[0].last_name);
  }
  // Runs one command to its end and returns what the caller received meanwhile. The line goes
  // where the command reads its arguments. The call returns only when the command is over, so the
  // caller's answers and the peer's start must be queued before it.
  template <typename F>
  std::string run(const std::string& line, F command) {
    EXPECT_TRUE(host.hs.response.assign(line));
    std::size_t from = host.mark();
    command(host.hs);
    return host.received_from(from);
  }
  // The entries of the block after its logon line.
  std::string logged() {
    // The block opens with an empty line, so the search starts at 2 to pass over that first CR LF
    // and finds the one that ends the logon line. From 0 it would stop at once and leave the logon
    // line in the result. If there is no such line end, the whole text comes back.
    std::string tmp = host.read_file("CORVALEN.TMP");
    std::size_t logon_end = tmp.find("\r\n", 2);
    return logon_end == std::string::npos ? tmp : tmp.substr(logon_end + 2);
  }
  SimXmodemPeer peer;  // outlives the host's last turn
  SimSession host;
};

TEST_F(Transfers, DownloadWithXModemCrc) {
  // 1000 bytes need 7.8 blocks of 128, hence the 8 announced, and the peer ends up with 1024
  // bytes, the last 24 of them 0x1A.
  const Bytes file = some_bytes(1000, 1);
  host.write_file("DATA.BIN", as_text(file));
  // The window is gone when the command returns, so its rows are copied by a script step while it
  // is open. Half a second after the prompt no block has been counted yet, which is why both
  // counts are expected to be 0.
  std::string window;
  host.caller().expect("Enter a number : ").type("1\r").then([&] { peer.start_receive(); })
      .expect("Begin your Download").wait(500).then([&] {
        for (int row = 5; row <= 14; ++row) window += screen_row(host.sim.video, row) + "\n";
      });
  std::string got = run("D data.bin", download_file);

  EXPECT_THAT(got, HasSubstr("\r\n\r\n\n\n\tReady to send DATA.BIN : 1000 bytes; 8 XModem blocks\n\r\n"
                             "\tBegin your Download... (CTRL-X to Abort)"));
  EXPECT_THAT(got, EndsWith("\r\n\a\tDownload Complete.\r\n"));
  ASSERT_TRUE(peer.done());
  EXPECT_EQ(peer.result(), xfer::TransferResult::kSuccessful);
  EXPECT_EQ(peer.received(), padded(file, 128));
  EXPECT_EQ(logged(), "\tDownload of DATA.BIN successful\r\n");

  EXPECT_THAT(window, HasSubstr(" XModem / XModem CRC Download "));
  EXPECT_THAT(window, HasSubstr("# Blks Sent  : 0"));
  EXPECT_THAT(window, HasSubstr("# Bytes Sent : 0"));
  EXPECT_THAT(window, HasSubstr("     Status  : "));
  EXPECT_THAT(window, HasSubstr("        User : JOHN SMITH"));
  EXPECT_THAT(host.console(), HasSubstr("Transmission Successful"));
  // Row 7 lay inside the rows copied above, so finding no block count there now shows that the
  // window was taken down.
  EXPECT_THAT(screen_row(host.sim.video, 7), Not(HasSubstr("Blks"))) << "the window is closed again";
}

TEST_F(Transfers, TheWindowEndsWithTheLastCountsWhateverItLeftOut) {
  // Blocks come faster than the window's counts are drawn: the last of them
  // are drawn all the same, before the result.
  const Bytes file = some_bytes(300 * 128, 3);
  // 300 whole blocks, so nothing is padded and the peer's bytes can be compared with the file
  // itself.
  host.write_file("DATA.BIN", as_text(file));
  host.caller().expect("Enter a number : ").type("1\r").then([&] { peer.start_receive(); });
  run("D data.bin", download_file);
  ASSERT_EQ(peer.received(), file);
  const std::string console = host.console();
  const std::size_t result = console.find("Transmission Successful");
  ASSERT_NE(result, std::string::npos);
  // The console text holds the characters in the order they were written, without their positions,
  // so the block count 300 and the byte count 300 * 128 = 38400 stand side by side. The 62 blanks
  // are the 31 columns of the message row, cleared twice.
  EXPECT_THAT(console.substr(0, result), EndsWith("300" "38400" + std::string(2 * 31, ' ')))
      << "the last counts, the message row cleared with them and again for the result";
}

TEST_F(Transfers, A1KDownloadOfExactlyOneBlockSendsNoPaddingBlock) {
  // The boundary case: 1024 bytes fill one 1K block exactly. Comparing with the unpadded file
  // shows that no second block of filler follows.
  const Bytes file = some_bytes(1024, 2);
  host.write_file("ONE.BIN", as_text(file));
  std::string title;
  host.caller().expect("Enter a number : ").type("2\r").then([&] { peer.start_receive(); })
      .expect("Begin your Download").then([&] { title = screen_row(host.sim.video, 5); });
  std::string got = run("D ONE.BIN", download_file);
  EXPECT_THAT(got, HasSubstr("\tReady to send ONE.BIN : 1024 bytes; 1 1K-XModem blocks\n"));
  EXPECT_EQ(peer.received(), file);
  EXPECT_THAT(title, HasSubstr(" 1K-XModem Download "));
}

TEST_F(Transfers, BlockCountsOfTheAnnouncement) {
  // The announced count is the size divided by the block size, rounded up: 1000 / 1024 gives 1,
  // 1024 / 128 gives 8 and not 9, and an empty file gives 0 with either protocol.
  struct Case {
    std::size_t size;
    int choice;
    const char* text;
  } cases[] = {
      {1000, 2, "1000 bytes; 1 1K-XModem blocks"},
      {1024, 1, "1024 bytes; 8 XModem blocks"},
      {0, 1, "0 bytes; 0 XModem blocks"},
      {0, 2, "0 bytes; 0 1K-XModem blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    host.write_file("F.BIN", std::string(c.size, 'x'));
    host.caller().expect("Enter a number : ").type(std::to_string(c.choice) + "\r");
    // No one answers: the host gives up after its minute of waiting.
    EXPECT_THAT(run("D F.BIN", download_file), HasSubstr(c.text));
  }
  EXPECT_THAT(logged(), HasSubstr("\tDownload of F.BIN failed\r\n"));
}

// The announcement counts 0 blocks for an empty file, yet the receiver still gets one block, all
// of it 0x1A. padded() follows the same rule for empty input.
TEST_F(Transfers, AnEmptyFileGoesOutAsOnePaddingBlock) {
  host.write_file("EMPTY", "");
  host.caller().expect("Enter a number : ").type("1\r").then([&] { peer.start_receive(); });
  EXPECT_THAT(run("D EMPTY", download_file), HasSubstr("Download Complete."));
  EXPECT_EQ(peer.received(), Bytes(128, 0x1A));
}

TEST_F(Transfers, AFailedDownloadSaysSoAndIsLogged) {
  host.write_file("DATA.BIN", "abc");
  // The script chooses a protocol but never starts the peer, so the line stays silent and the
  // host's wait for the first NAK runs out.
  host.caller().expect("Enter a number : ").type("1\r");
  std::string got = run("D DATA.BIN", download_file);
  EXPECT_THAT(got, EndsWith("\r\n\a\tDownload -- FAILED!! --\r\n"));
  EXPECT_EQ(logged(), "\tDownload of DATA.BIN failed\r\n");
  EXPECT_THAT(host.console(), HasSubstr("Timed out waiting for initial NAK"));
}

TEST_F(Transfers, UploadWithXModemAnd1K) {
  // The block size is the sender's choice and decides the length of the stored file: 300 bytes at
  // 128 become 384, 3000 at 1024 become 3072, and 1025 at 1024 become 2048. The menu choice
  // changes the text that is shown, not what is accepted.
  struct Case {
    int choice;
    std::int16_t block;
    std::size_t size;
    const char* ready;
  } cases[] = {
      {1, 128, 300, "\tReady to receive UP.BIN using XModem/Xmodem CRC\n"},
      {2, 1024, 3000, "\tReady to receive UP.BIN using 1K-XModem\n"},
      // Either choice takes either block size.
      {1, 1024, 1025, "using XModem/Xmodem CRC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ready);
    // Each pass uploads under the same name. A file left by the pass before would bring up the
    // message about an existing file, and the script here is written for a host that goes straight
    // to the menu.
    host.remove_file("UP.BIN");
    const Bytes file = some_bytes(c.size, static_cast<std::uint32_t>(c.size));
    host.caller().expect("Enter a number : ").type(std::to_string(c.choice) + "\r").then([&] {
      peer.start_send(file, c.block);
    });
    std::string got = run("U up.bin", upload_file);
    EXPECT_THAT(got, HasSubstr(c.ready));
    EXPECT_THAT(got, HasSubstr("\tBegin your Upload... (CTRL-X to Abort)\r\n"));
    EXPECT_THAT(got, EndsWith("\r\n\a\tUpload Complete\r\n"));
    EXPECT_EQ(peer.result(), xfer::TransferResult::kSuccessful);
    EXPECT_EQ(as_bytes(host.read_file("UP.BIN")), padded(file, static_cast<std::size_t>(c.block)));
  }
  EXPECT_EQ(logged(), "\tUpload of UP.BIN successful\r\n\tUpload of UP.BIN successful\r\n"
                      "\tUpload of UP.BIN successful\r\n");
}

// A file the caller was just shown, sent back: its lines are what the host
// sent, yet every byte of a transfer is the caller's.
TEST_F(Transfers, AnUploadOfWhatTheHostJustShowedArrivesWhole) {
  std::string text;
  for (int i = 1; i <= 12; ++i) text += "Line " + std::to_string(i) + " of the notes the host shows.\r\n";
  host.write_file("NOTES.TXT", text);
  // Showing the file first puts the same lines on the line as host output just before they return
  // as data blocks, which is the situation the upload has to survive.
  run("T notes.txt", type_file);
  const Bytes file = as_bytes(text);
  host.caller().expect("Enter a number : ").type("1\r").then([&] { peer.start_send(file, 128); });
  std::string got = run("U back.txt", upload_file);
  EXPECT_THAT(got, EndsWith("\r\n\a\tUpload Complete\r\n"));
  EXPECT_EQ(peer.result(), xfer::TransferResult::kSuccessful);
  EXPECT_EQ(as_bytes(host.read_file("BACK.TXT")), padded(file, 128));
}

TEST_F(Transfers, TheProtocolMenuListsTheExternalProtocols) {
  std::size_t from = host.mark();
  show_protocol_menu(host.hs);
  const std::string blank(56, ' ');
  // Builds one row of the menu: leading blanks, the text, then blanks up to column 56, and CR LF.
  auto filled = [](std::size_t blanks, std::string text) {
    std::string l(blanks, ' ');
    l += text;
    l.resize(56, ' ');
    return l + "\r\n";
  };
  // The external rows are not built with filled(), because they are not padded to 56 columns: they
  // end with one blank after the configured name. The prompt comes last and has no line end, so
  // the caller types on the same row.
  EXPECT_EQ(host.received_from(from), blank + "\r\n" + filled(22, "Select a File Transfer Protocol : ") + blank +
                                          "\r\n" + filled(26, "1) XModem / XModem CRC") +
                                          filled(26, "2) 1K-XModem") + std::string(26, ' ') + "3) Zmodem \r\n" +
                                          std::string(26, ' ') + "4) Kermit \r\n" + blank + "\r\n" +
                                          filled(26, "9) Abort Transfer") + blank + "\r\n" +
                                          std::string(22, ' ') + "Enter a number : ");
}

TEST_F(Transfers, AnswersThatAreNoProtocolEndTheCommand) {
  host.write_file("DATA.BIN", "abc");
  // 5 is one past the last external protocol, 9 is the menu's own abort entry, and 0 and x are no
  // entry at all. DATA.BIN exists, so the command gets as far as the menu, and all four answers
  // end it without an announcement or a log entry.
  for (const char* answer : {"5", "9", "0", "x"}) {
    SCOPED_TRACE(answer);
    host.caller().expect("Enter a number : ").type(std::string(answer) + "\r");
    std::string got = run("D DATA.BIN", download_file);
    EXPECT_THAT(got, Not(HasSubstr("Ready")));
    EXPECT_THAT(got, EndsWith("Enter a number : " + std::string(answer) + "\r\n"));
  }
  EXPECT_EQ(logged(), "");
}

TEST_F(Transfers, TheOperatorsFilesAreRefusedEitherWay) {
  // The caller has level 5 while the configuration sets SYSOP:10. Both commands refuse by name
  // before the menu, so no script is queued. The log keeps the names as typed, and its two entries
  // run together because "attempted." is written without a line end.
  host.write_file("CVREMOTE.BAT", "x");
  EXPECT_EQ(run("D cvremote.bat", download_file),
            "\r\n\a\tSorry! Insufficient security to download this file.\r\n");
  EXPECT_EQ(run("U corvalen.log", upload_file), "\r\n\a\tSorry! Insufficient security to upload this file.\r\n");
  EXPECT_EQ(logged(), "\tDownload of cvremote.bat attempted.\tUpload of corvalen.log attempted.");
}

TEST_F(Transfers, AMissingFileAndAnIllegalName) {
  // Both checks come before the protocol menu, so the first two commands need no caller script.
  // With no name on the command line the host asks for one, and the typed answer goes through the
  // same check; its echo is part of the expected text.
  EXPECT_EQ(run("D NOPE.BIN", download_file), "\r\n\r\n\t\tFile not found!\r\n\r\n");
  EXPECT_EQ(run("D ..\\CORVALEN.CFG", download_file), "\r\n\a\tIllegal path/filename!\r\n\r\n");
  host.caller().expect("Enter Filename to Download : ").type("a/b\r");
  EXPECT_EQ(run("D", download_file),
            "\r\n\r\n\t\tEnter Filename to Download : a/b\r\n\r\n\r\n\a\tIllegal path/filename!\r\n\r\n");
}

TEST_F(Transfers, LevelsBelowDownloadAndUpload) {
  // One above the caller's level of 5. X does not exist, yet the download answers with the
  // security message and not with "File not found!", so the level is checked before the file is
  // looked for.
  host.hs.settings.download_level = 6;
  host.hs.settings.upload_level = 6;
  EXPECT_EQ(run("D X", download_file), "\r\n\a\tSorry! Insufficient security to download a file.\r\n");
  EXPECT_EQ(run("U X", upload_file), "\r\n\a\tSorry! Insufficient security to upload a file.\r\n");
}

// The caller's level 5 just meets OVERWRITE:5, so the host asks its questions instead of refusing.
// The configuration has no external protocols here.
struct Overwrite : Transfers {
  Overwrite() : Transfers(5, "OVERWRITE:5\n") {}
  // An upload of `name` answered with the two answers, sending `content`.
  std::string upload_over(const std::string& name, const std::string& overwrite, const std::string& backup,
                          const std::string& content) {
    // Queues the dialogue an upload over an existing file goes through. The backup question and
    // the menu follow only a yes, so after any other answer the backup and content arguments go
    // unused, and a script that waited for those prompts would never finish.
    auto& c = host.caller().expect("Overwrite existing file? (Y/N) : ").type(overwrite + "\r");
    if (overwrite == "Y" || overwrite == "y") {
      c.expect("Make a backup of the existing file? (Y/N) : ").type(backup + "\r")
          .expect("Enter a number : ").type("1\r").then([&] { peer.start_send(as_bytes(content), 128); });
    }
    return run("U " + name, upload_file);
  }
};

// Two kinds of name: one without an extension, whose backup name of nine letters is cut to eight
// on disk, and one with an extension whose backup name is already taken. In the second case the
// older backup is replaced by the file being overwritten. The contents are 128 bytes long, one
// whole block, so no padding gets into the comparisons.
TEST_F(Overwrite, WithABackupTheOldFileKeepsItsBackupName) {
  host.write_file("README", "old readme");
  host.write_file("DATA.TXT", "old data");
  host.write_file("DATA.BAK", "older data");
  std::string got = upload_over("readme", "y", "Y", std::string(128, 'n'));
  EXPECT_THAT(got, HasSubstr("\r\n\t\tFile already exists!\r\n\r\n\t\tOverwrite existing file? (Y/N) : y\r\n"
                             "\r\n\t\tMake a backup of the existing file? (Y/N) : Y\r\n\r\n"));
  EXPECT_EQ(host.read_file("READMEBA"), "old readme") << "READMEBAK as DOS stores it";
  EXPECT_EQ(host.read_file("README"), std::string(128, 'n'));

  upload_over("DATA.TXT", "Y", "y", std::string(128, 'd'));
  EXPECT_EQ(host.read_file("DATA.BAK"), "old data");
  EXPECT_EQ(host.read_file("DATA.TXT"), std::string(128, 'd'));
}

TEST_F(Overwrite, WithoutABackupTheOldFileGoes) {
  host.write_file("DATA.TXT", "old data");
  upload_over("DATA.TXT", "Y", "N", std::string(128, 'd'));
  EXPECT_EQ(host.read_file("DATA.TXT"), std::string(128, 'd'));
  EXPECT_FALSE(std::filesystem::exists(host.root / "DATA.BAK"));
}

TEST_F(Overwrite, DecliningEndsTheUploadWithoutTheMenu) {
  host.write_file("DATA.TXT", "old data");
  std::string got = upload_over("DATA.TXT", "N", "", "");
  EXPECT_THAT(got, Not(HasSubstr("Enter a number")));
  EXPECT_EQ(host.read_file("DATA.TXT"), "old data");
}

TEST_F(Overwrite, BelowTheOverwriteLevelTheFileStays) {
  // One above the caller's level. The refusal comes without a question, so nothing is queued for
  // the caller, and the exact text shows that the menu is not reached either.
  host.hs.settings.overwrite_level = 6;
  host.write_file("DATA.TXT", "old data");
  EXPECT_EQ(run("U DATA.TXT", upload_file),
            "\r\n\t\tFile already exists!\r\n\r\n\tUnable to overwrite existing file.\r\n");
  EXPECT_EQ(host.read_file("DATA.TXT"), "old data");
}

TEST_F(Overwrite, AFileThatCannotBePutAsideIsKept) {
  // The backup name is taken by a file that cannot be deleted.
  host.write_file("DATA.TXT", "old data");
  host.write_file("DATA.BAK", "kept");
  // POSIX would let the owner of the directory remove a read-only file, so the refusal has to come
  // from the host's own file layer, which treats the missing write permission as a bar to
  // deleting.
  std::filesystem::permissions(host.root / "DATA.BAK", std::filesystem::perms::owner_read);
  // Both questions end in "(Y/N) : ", so the two steps match them in turn. The peer is never
  // started: the upload fails after the menu, when the old file cannot be moved, before any block
  // is needed.
  host.caller().expect("(Y/N) : ").type("Y\r").expect("(Y/N) : ").type("Y\r").expect("Enter a number : ")
      .type("1\r");
  std::string got = run("U DATA.TXT", upload_file);
  EXPECT_THAT(got, EndsWith("\r\n\a\tUpload -- FAILED!! --\r\n"));
  EXPECT_EQ(host.read_file("DATA.TXT"), "old data");
  EXPECT_EQ(host.read_file("DATA.BAK"), "kept");
  EXPECT_EQ(logged(), "\tUpload of DATA.TXT failed\r\n");
}

TEST(UploadBackupName, Table) {
  // An extension is replaced by BAK. A name without one gets BAK added directly up to seven
  // letters, and with a dot at eight, where the base name is full. A file that already ends in
  // .BAK, in either case, gets .BK~ in capitals, since a backup under its own name would be no
  // backup.
  const std::pair<const char*, const char*> cases[] = {
      {"README", "READMEBAK"}, {"DATA.TXT", "DATA.BAK"},   {"A.B", "A.BAK"},
      {"ABCDEFG", "ABCDEFGBAK"}, {"ABCDEFGH", "ABCDEFGH.BAK"}, {"DATA.BAK", "DATA.BK~"},
      {"data.bak", "DATA.BK~"},
  };
  for (const auto& [name, backup] : cases) EXPECT_EQ(upload_backup_name(name), backup) << name;
}

TEST_F(Transfers, ANameThatCannotBeCreatedFailsTheUpload) {
  // The wildcard passes the check of the name and gets as far as the menu; creating the file is
  // what fails. No peer is started, because no block is ever asked for.
  host.caller().expect("Enter a number : ").type("1\r");
  EXPECT_THAT(run("U *.TXT", upload_file), EndsWith("\r\n\a\tUpload -- FAILED!! --\r\n"));
  EXPECT_EQ(logged(), "\tUpload of *.TXT failed\r\n");
}

// How a child process of the test ended, and what it wrote to the pipe.
struct ChildRun {
  // True only for a normal exit with status 0. The codes 2 and 3, with which the child reports a
  // failure of its own setup or of its pipe, leave it false with signal at 0.
  bool exited = false;
  int signal = 0;
  std::vector<std::string> report;
};

// Runs body in a child process with the host's own signal dispositions and
// a file size limit, as under ulimit -f or LimitFSIZE=. The child sends back
// what body returns, one string after the other, each ended by a NUL.
ChildRun under_file_size_limit(rlim_t bytes, const std::function<std::vector<std::string>()>& body) {
  // A separate process is used because the limit is set as hard and soft limit alike and an
  // ordinary process cannot raise a hard limit again, so it would stay on the tests that follow.
  // The child works on a copy of the memory: the parent learns of its work through the pipe and
  // the files on disk, while its own host object stays as it was at the fork.
  ChildRun run;
  int fds[2];
  if (::pipe(fds) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Set before the limit: a write past it raises SIGXFSZ, whose default action ends the process.
    install_termination_signals();
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    std::string out;
    // The NUL separates the strings, so a string returned by body must not contain one, or it
    // would arrive as two entries.
    for (const std::string& s : body()) out += s + '\0';
    // A pipe may take fewer bytes than offered, so the rest is offered again. The file size limit
    // does not apply to pipes. The child leaves by _exit on each path, so it neither returns into
    // the test framework nor flushes output buffers it shares with the parent by copy.
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) ::_exit(3);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string all;
  char buf[4096];
  // Reads to the end of the pipe before waiting for the child. The other way round, a report
  // larger than the pipe's buffer would block the child in write while the parent waited for it to
  // end. The end is seen only because the parent closed its own copy of the writing side first.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  // After a failed fork there is no writer, the read loop ends at once, and the result keeps its
  // defaults, which the tests take as a failure.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return run;
  run.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // Takes the text up to each NUL as one entry. Anything after the last NUL is dropped, so a
  // string that was cut short is missing from the count and not mistaken for a whole one.
  for (std::size_t from = 0, nul; (nul = all.find('\0', from)) != std::string::npos; from = nul + 1) {
    run.report.push_back(all.substr(from, nul - from));
  }
  return run;
}

TEST_F(Transfers, AnUploadPastTheFileSizeLimitFailsAndTheNextOneWorks) {
  constexpr rlim_t kLimit = 5000;
  // The limit falls in the last blocks: no ACK may go out for a block the
  // file could not take, however the file buffers.
  const Bytes big = some_bytes(6000, 7);
  // 6000 bytes go out as six blocks of 1024. Four of them make 4096 bytes; the fifth would reach
  // 5120 and is cut at 5000, after 904 of its bytes. The small upload that follows runs in the
  // same process under the same limit, to show that the failure leaves the host able to receive.
  const ChildRun child = under_file_size_limit(kLimit, [&] {
    host.caller().expect("Enter a number : ").type("2\r").then([&] { peer.start_send(big, 1024); });
    const std::string failed = run("U big.bin", upload_file);
    const std::string peer_ended = xfer::transfer_message(peer.result());
    host.caller().expect("Enter a number : ").type("1\r").then([&] { peer.start_send(as_bytes("small"), 128); });
    const std::string next = run("U small.bin", upload_file);
    return std::vector<std::string>{failed, peer_ended, next, host.console()};
  });
  ASSERT_TRUE(child.exited) << "the host ended by signal " << child.signal;
  ASSERT_EQ(child.report.size(), 4u);
  EXPECT_THAT(child.report[0], EndsWith("\r\n\a\tUpload -- FAILED!! --\r\n"));
  EXPECT_EQ(child.report[1], "Receiver cancelled the transfer") << "the sender is told by CAN";
  EXPECT_THAT(child.report[2], EndsWith("\r\n\a\tUpload Complete\r\n"));
  EXPECT_THAT(child.report[3], HasSubstr("Error writing the file"));
  // What fitted stays on disk.
  EXPECT_EQ(host.read_file("BIG.BIN"), as_text(big).substr(0, kLimit));
  // The entries are read from disk, where the child wrote them; the parent's host ran neither
  // upload.
  EXPECT_EQ(logged(), "\tUpload of BIG.BIN failed\r\n\tUpload of SMALL.BIN successful\r\n");
}

TEST_F(Transfers, PastASizeLimitBeyondTheSpaceSetAsideWhatFittedStaysAndNoMoreIsAcknowledged) {
  // The file's space is set aside a megabyte ahead: the limit here lets the
  // first step through and falls in the middle of a block of the second.
  constexpr rlim_t kLimit = (1 << 20) + 5000;
  // The first 1024 blocks fill the megabyte exactly. Four more add 4096 bytes, and the fifth after
  // them crosses the limit after 904 of its 1024 bytes, so the file has to end in the middle of a
  // block.
  const Bytes big = some_bytes((1 << 20) + 9000, 11);
  const ChildRun child = under_file_size_limit(kLimit, [&] {
    host.caller().expect("Enter a number : ").type("2\r").then([&] { peer.start_send(big, 1024); });
    const std::string failed = run("U big.bin", upload_file);
    return std::vector<std::string>{failed, xfer::transfer_message(peer.result()), host.console()};
  });
  ASSERT_TRUE(child.exited) << "the host ended by signal " << child.signal;
  ASSERT_EQ(child.report.size(), 3u);
  EXPECT_THAT(child.report[0], EndsWith("\r\n\a\tUpload -- FAILED!! --\r\n"));
  EXPECT_EQ(child.report[1], "Receiver cancelled the transfer");
  EXPECT_THAT(child.report[2], HasSubstr("Error writing the file"));
  EXPECT_EQ(host.read_file("BIG.BIN"), as_text(big).substr(0, kLimit));
  // The length on disk is checked directly as well: space set aside beyond the data must not show
  // as extra length.
  EXPECT_EQ(std::filesystem::file_size(host.root / "BIG.BIN"), kLimit);
}

TEST_F(Transfers, AnUploadTakesNoMoreDiskThanItsLengthOnceDone) {
  // Space is set aside ahead while the blocks come; what was not used is
  // given back at the end.
  const Bytes file = some_bytes(100 * 1024, 12);
  host.caller().expect("Enter a number : ").type("2\r").then([&] { peer.start_send(file, 1024); });
  EXPECT_THAT(run("U small.bin", upload_file), EndsWith("\tUpload Complete\r\n"));
  EXPECT_EQ(host.read_file("SMALL.BIN"), as_text(file));
  struct stat st {};
  ASSERT_EQ(::stat((host.root / "SMALL.BIN").c_str(), &st), 0);
  // st_blocks counts units of 512 bytes whatever the file system's block size is. The file needs
  // 200 of them and the bound is 400, which leaves room for the file system's rounding, while a
  // megabyte still set aside would come to 2048.
  EXPECT_LT(static_cast<std::int64_t>(st.st_blocks) * 512, 2 * 100 * 1024) << "blocks set aside stay allocated";
}

// The caller's level 3 is below the upload directory's level 5, so uploads are diverted. The
// caller stands in FILES, a different directory, so a test can tell where the file landed and
// whether the host came back.
struct UploadDir : Transfers {
  UploadDir() : Transfers(3, "") {
    std::filesystem::create_directories(host.root / "UPLOAD");
    std::filesystem::create_directories(host.root / "FILES");
    EXPECT_TRUE(host.hs.settings.upload_dir.assign("C:\\UPLOAD"));
    host.hs.settings.upload_dir_level = 5;
    host.files.change_dir("C:\\FILES");
  }
};

TEST_F(UploadDir, ACallerBelowItsLevelUploadsThereAndIsBackAfterwards) {
  host.caller().expect("Enter a number : ").type("1\r").then([&] { peer.start_send(as_bytes("x"), 128); });
  std::string got = run("U NEW.TXT", upload_file);
  EXPECT_THAT(got, EndsWith("\tUpload Complete\r\n\tYour file has been saved in an Upload Directory.\r\n"));
  EXPECT_TRUE(std::filesystem::exists(host.root / "UPLOAD" / "NEW.TXT"));
  EXPECT_FALSE(std::filesystem::exists(host.root / "FILES" / "NEW.TXT"));
  EXPECT_EQ(host.files.current_dir(), "C:\\FILES");
}

TEST_F(UploadDir, AnAbortedUploadIsNotSaidToBeSaved) {
  // 9 aborts at the menu, when the host has already dealt with the upload directory: the caller
  // must be back in FILES, and nothing was received that could be called saved.
  host.caller().expect("Enter a number : ").type("9\r");
  EXPECT_THAT(run("U NEW.TXT", upload_file), Not(HasSubstr("saved")));
  EXPECT_EQ(host.files.current_dir(), "C:\\FILES");
}

TEST_F(UploadDir, AMissingUploadDirectory) {
  // The drive exists but its directory does not; below, Q: is no drive at all and has a message of
  // its own. Both end before the menu, and the caller's directory and drive must be unchanged.
  // Drive 2 is C:, counting from A: as 0.
  std::filesystem::remove_all(host.root / "UPLOAD");
  EXPECT_EQ(run("U NEW.TXT", upload_file), "\r\n\a\tError accessing upload directory!\r\n");
  EXPECT_EQ(host.files.current_dir(), "C:\\FILES");
  ASSERT_TRUE(host.hs.settings.upload_dir.assign("Q:\\UPLOAD"));
  EXPECT_EQ(run("U NEW.TXT", upload_file), "\r\n\a\tError accessing upload drive!\r\n");
  EXPECT_EQ(host.files.current_drive(), 2);
}

TEST_F(UploadDir, AtTheLevelTheUploadStaysInTheCallersDirectory) {
  // Raised from 3 to exactly upload_dir_level: reaching the level is enough to keep the file in
  // the caller's directory.
  host.hs.tables.users[0].level = 5;
  host.caller().expect("Enter a number : ").type("1\r").then([&] { peer.start_send(as_bytes("x"), 128); });
  EXPECT_THAT(run("U NEW.TXT", upload_file), Not(HasSubstr("Upload Directory")));
  EXPECT_TRUE(std::filesystem::exists(host.root / "FILES" / "NEW.TXT"));
}

// Each setting here would stand in the way of a level 1 caller: the three levels are 11, and
// uploads below level 5 would be diverted to C:\. With in_personal_dir set, none of that may apply
// in the caller's own directory.
struct PersonalTransfers : Transfers {
  PersonalTransfers() : Transfers(1, "") {
    std::filesystem::create_directories(host.root / "HOME" / "JOHNSMIT");
    host.hs.settings.download_level = 11;
    host.hs.settings.upload_level = 11;
    host.hs.settings.overwrite_level = 11;
    EXPECT_TRUE(host.hs.settings.upload_dir.assign("C:\\"));
    host.hs.settings.upload_dir_level = 5;
    host.files.change_dir("C:\\HOME\\JOHNSMIT");
    host.hs.session.in_personal_dir = 1;
  }
};

TEST_F(PersonalTransfers, AnyLevelMayDownloadUploadAndOverwriteThere) {
  host.write_file("HOME/JOHNSMIT/MINE.TXT", "mine");
  host.caller().expect("Enter a number : ").type("1\r").then([&] { peer.start_receive(); });
  EXPECT_THAT(run("D MINE.TXT", download_file), HasSubstr("Download Complete."));

  host.caller().expect("Overwrite existing file? (Y/N) : ").type("Y\r").expect("(Y/N) : ").type("N\r")
      .expect("Enter a number : ").type("1\r").then([&] { peer.start_send(as_bytes("new"), 128); });
  std::string got = run("U MINE.TXT", upload_file);
  EXPECT_THAT(got, HasSubstr("Upload Complete"));
  EXPECT_THAT(got, Not(HasSubstr("Upload Directory")));
  // The three bytes sent arrive as one block of 128, so the file goes on with 125 bytes of 0x1A
  // and only its beginning is compared.
  EXPECT_EQ(host.read_file("HOME/JOHNSMIT/MINE.TXT").substr(0, 3), "new");
}

// The operator at the host's own keyboard: there is no line and no speed, so answers come from
// host.keyboard() and output is looked for on the console rather than at the caller.
struct LocalTransfers : Transfers {
  LocalTransfers() {
    host.hs.session.local_mode = 1;
    host.hs.session.connect_baud = 0;
  }
};

TEST_F(LocalTransfers, XModemRunsNothingAndExternalsOnlyShowTheirCommand) {
  host.write_file("DATA.BIN", "abc");
  // The console text is kept from the start of the session, so the checks look at what was added
  // after this point.
  const std::size_t console_from = host.console().size();
  host.keyboard().type("1\r");
  run("D DATA.BIN", download_file);
  EXPECT_THAT(host.console().substr(console_from), Not(HasSubstr("Ready to send")));

  host.keyboard().type("3\r");
  run("D DATA.BIN", download_file);
  host.keyboard().type("4\r");
  run("U NEW.BIN", upload_file);
  const std::string shown = host.console().substr(console_from);
  // The command line shown is made of the batch file, the port number, the speed (0 in local mode)
  // and the file name. Choice 3 on a download names the Zmodem send program, choice 4 on an upload
  // the Kermit receive program.
  EXPECT_THAT(shown, HasSubstr("\n\n\t\tReady to send DATA.BIN (3 bytes)\r\n\t\t out COM1 at 0 baud via Zmodem \r\n"
                               "\r\nC:\\ZMSEND.BAT 1 0 DATA.BIN\r\n"));
  EXPECT_THAT(shown, HasSubstr("\t\t from COM1 at 0 baud using Kermit \r\n\r\nC:\\KRECV.BAT 1 0 NEW.BIN\r\n"));
  EXPECT_THAT(shown, Not(HasSubstr("Start your")));
  EXPECT_FALSE(std::filesystem::exists(host.root / "NEW.BIN"));
  EXPECT_EQ(logged(), "");
}

TEST_F(Transfers, ExternalProtocolsNeedTheConnectionSpeed) {
  // The same speed of 0 as in local mode, but with a caller on the line: here the external
  // protocol is refused with an error and not shown as a command.
  host.hs.session.connect_baud = 0;
  host.write_file("DATA.BIN", "abc");
  host.caller().expect("Enter a number : ").type("3\r");
  EXPECT_THAT(run("D DATA.BIN", download_file),
              EndsWith("\r\n\a\tBaud rate error! Currently set to zero!.\r\n\r\n"));
  EXPECT_EQ(logged(), "");
}

}  // namespace

namespace {

TEST(TransferSession, DownloadAndUploadFromTheMenuAreLogged) {
  SimXmodemPeer peer;
  SimSession host(sim_config("USER:JOHN SMITH SECRET 5\n"));
  peer.attach(host.sim);
  host.write_file("GET.BIN", std::string(200, 'g'));
  // The whole call is queued before it starts, from the name prompt to logging off, since
  // host.call() returns only when the call is over. done() then tells whether each prompt was met
  // in this order.
  host.caller().expect("Enter First Name").type("john smith secret\r")
      .expect("Select : ").type("d get.bin\r").expect("Enter a number : ").type("1\r")
      .then([&] { peer.start_receive(); }).expect("Download Complete.").expect("<ENTER>").type("\r")
      .expect("Select : ").type("U\r").expect("Enter Filename to Upload : ").type("put.bin\r")
      .expect("Enter a number : ").type("2\r").then([&] { peer.start_send(Bytes(2000, 'p'), 1024); })
      .expect("Upload Complete").expect("<ENTER>").type("\r")
      .expect("Select : ").type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  // 2000 bytes fill two blocks of 1024, so 2048 - 2000 = 48 bytes of 0x1A follow the data.
  EXPECT_EQ(host.read_file("PUT.BIN"), std::string(2000, 'p') + std::string(48, '\x1a'));
  EXPECT_THAT(host.log_masked(), HasSubstr("JOHN SMITH on at 2400 on <TS>\r\n\tDownload of GET.BIN successful\r\n"
                                           "\tUpload of PUT.BIN successful\r\n\tOff normally on <TS>\r\n"));
}

// A caller whose terminal speaks UTF-8: the line translates the host's
// text for it, but the blocks pass as they are both ways, and the line
// translates again once the transfer is over.
TEST(TransferSession, OverATranslatingLineTheFilesArriveWholeAndTheTextIsTranslated) {
  SimXmodemPeer peer;
  SimSession host(sim_config("USER:JOHN SMITH SECRET 5\n"));
  peer.attach(host.sim);
  host.sim.line.translate_charset(true);
  // Every byte value, the controls and the upper half among them.
  Bytes file;
  // 5 * 256 = 1280 bytes, which is ten blocks of 128: the download needs no padding and must equal
  // the file. The upload goes in 1K blocks and grows to 2048, hence padded() in its check.
  for (int round = 0; round < 5; ++round)
    for (int b = 0; b < 256; ++b) file.push_back(static_cast<std::uint8_t>(b));
  host.write_file("GET.BIN", as_text(file));
  // Text in the PC's code page: three double-line box characters, and 0x82 for an e with an acute
  // accent. The caller must receive the same characters as UTF-8.
  host.write_file("CORVALEN.WEL", "\xC9\xCD\xBB Caf\x82\r\n");
  Bytes downloaded;
  // Starts as true so that the check fails if the step that reads it is never reached.
  bool transparent_between = true;
  host.caller().expect("Enter First Name").type("john smith secret\r")
      .expect("Select : ").type("d get.bin\r").expect("Enter a number : ").type("1\r")
      .then([&] { peer.start_receive(); }).expect("Download Complete.").then([&] {
        // Taken between the transfers, because the same peer sends the upload next, and because
        // only here can one see that the line went back to translating after the first transfer.
        downloaded = peer.received();
        transparent_between = host.sim.line.transparent();
      })
      .expect("<ENTER>").type("\r")
      .expect("Select : ").type("U\r").expect("Enter Filename to Upload : ").type("put.bin\r")
      .expect("Enter a number : ").type("2\r").then([&] { peer.start_send(file, 1024); })
      .expect("Upload Complete").expect("<ENTER>").type("\r")
      .expect("Select : ").type("G\r").expect("comment").type("N\r");
  host.call();
  EXPECT_TRUE(host.caller().done());
  EXPECT_EQ(downloaded, file);
  EXPECT_EQ(host.read_file("PUT.BIN"), as_text(padded(file, 1024)));
  EXPECT_FALSE(transparent_between);
  EXPECT_FALSE(host.sim.line.transparent());
  EXPECT_THAT(host.sim.modem.caller_received(), HasSubstr("\u2554\u2550\u2557 Caf\u00e9\r\n"));
  EXPECT_THAT(host.log_masked(), HasSubstr("\tDownload of GET.BIN successful\r\n\tUpload of PUT.BIN successful\r\n"));
}

// Told to end (SIGTERM) in the middle of a transfer, the host cancels it as
// the protocol does, at once, and the transfer is logged as failed before
// the call ends.
TEST(TransferSession, ToldToEndInTheMiddleOfATransferTheHostSendsTheCancel) {
  // peer_ends is the result as the caller's side sees it. In a download the host is the sender, so
  // the peer reports that the sender cancelled; in an upload it reports the receiver.
  struct Case {
    const char* name;
    const char* command;
    bool download;
    const char* log;
    xfer::TransferResult peer_ends;
  };
  const Case cases[] = {
      {"a 1K download", "d big.bin\r", true,
       "\r\nJOHN SMITH on at 2400 on <TS>\r\n\tDownload of BIG.BIN failed\r\n\tCorvalen execution stopped via QUIT on <TS>\r\n",
       xfer::TransferResult::kSenderCancelled},
      {"a 1K upload", "u new.bin\r", false,
       "\r\nJOHN SMITH on at 2400 on <TS>\r\n\tUpload of NEW.BIN failed\r\n\tCorvalen execution stopped via QUIT on <TS>\r\n",
       xfer::TransferResult::kReceiverCancelled},
  };
  // Eight CAN characters followed by eight backspaces.
  const Bytes cancel = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 8, 8, 8, 8, 8, 8, 8, 8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimXmodemPeer peer;
    SimSession host(sim_config("USER:JOHN SMITH SECRET 5\n"));
    peer.attach(host.sim);
    // A UTF-8 caller: the cancel is the protocol's, and goes as it is.
    host.sim.line.translate_charset(true);
    constexpr std::size_t kSize = 64 * 1024;
    host.write_file("BIG.BIN", std::string(kSize, 'b'));
    // -1 means the script never got as far as the request; the check after the call catches that
    // before the times are compared.
    std::int64_t told_at = -1;
    host.caller().expect("Enter First Name").type("john smith secret\r").expect("Select : ").type(c.command)
        .expect("Enter a number : ").type("2\r").then([&] {
          if (c.download) {
            peer.start_receive();
          } else {
            peer.start_send(Bytes(kSize, 'u'), 1024);
          }
        })
        // Eight blocks in, either way.
        .until([&] {
          // The progress is read where it can be seen. In a download the peer's received bytes are
          // counted, 8 * 1024 being eight blocks; in an upload it is the ACKs (0x06) the host has
          // sent back, one for each block taken.
          const std::string& got = host.sim.modem.caller_received();
          return c.download ? peer.received().size() >= 8 * 1024 : std::count(got.begin(), got.end(), '\x06') >= 8;
        })
        .then([&] {
          told_at = host.sim.now();
          host.sim.termination_signal = SIGTERM;
        });
    host.call();
    ASSERT_GE(told_at, 0);
    // The cancel goes out within a second of the request, well before the
    // transfer could have ended.
    std::string after;
    std::int64_t cancel_at = -1;
    // Joins the writes made from the request on, since the sequence may be spread over several of
    // them. cancel_at becomes the time of the write that completes it.
    for (const SimLine::Write& w : host.sim.line.writes()) {
      if (w.at < told_at) continue;
      after += w.bytes;
      if (cancel_at < 0 && after.find(as_text(cancel)) != std::string::npos) cancel_at = w.at;
    }
    ASSERT_GE(cancel_at, 0) << "no cancel sequence after the request";
    EXPECT_LE(cancel_at - told_at, 1000);
    EXPECT_TRUE(peer.done());
    EXPECT_EQ(peer.result(), c.peer_ends);
    if (c.download) {
      EXPECT_LT(peer.received().size(), kSize);
    }
    EXPECT_THAT(host.sim.modem.caller_received(), HasSubstr(c.download ? "\tDownload -- FAILED!! --" : "\tUpload -- FAILED!! --"));
    // The failed transfer has to stand before the line about the stop, so the transfer is closed
    // and logged before the call is.
    EXPECT_EQ(host.log_masked(), c.log);
    EXPECT_FALSE(host.sim.modem.online());
    EXPECT_FALSE(host.sim.line.transparent());
  }
}

// With the carrier watched, a caller who hangs up in the middle of a
// download ends it there: no block is sent again and again into the dead
// line, and the download is logged as failed with the call.
TEST(TransferSession, AWatchedCarrierLostInADownloadEndsIt) {
  SimXmodemPeer peer;
  SimSession host(sim_config("USER:JOHN SMITH SECRET 5\n", "CARRIER:Y\n"));
  peer.attach(host.sim);
  host.sim.line.translate_charset(true);
  host.write_file("BIG.BIN", std::string(64 * 1024, 'b'));
  std::int64_t dropped_at = -1;
  std::size_t writes_before = 0;
  host.caller().expect("Enter First Name").type("john smith secret\r").expect("Select : ").type("d big.bin\r")
      .expect("Enter a number : ").type("2\r").then([&] { peer.start_receive(); })
      .until([&] { return peer.received().size() >= 8 * 1024; })
      .then([&] {
        // The time and the number of writes are noted just before the carrier drops, so what the
        // host sends from then on can be told apart from the blocks before.
        dropped_at = host.sim.now();
        writes_before = host.sim.line.writes().size();
      })
      .drop_carrier();
  host.call();
  ASSERT_GE(dropped_at, 0);
  std::string after;
  const auto& writes = host.sim.line.writes();
  // Starts at the index noted at the drop. A 1K block begins with STX (0x02) and the file's data
  // is all 'b', so counting that byte in the joined text counts the blocks that were started.
  for (std::size_t i = writes_before; i < writes.size(); ++i) after += writes[i].bytes;
  // The block the caller's last ACK asked for may still go; nothing after it.
  EXPECT_LE(std::count(after.begin(), after.end(), '\x02'), 1) << "blocks went out after the caller had gone";
  EXPECT_THAT(host.console(), HasSubstr("Modem is not online"));
  EXPECT_EQ(host.log_masked(),
            "\r\nJOHN SMITH on at 2400 on <TS>\r\n\tDownload of BIG.BIN failed\r\n\tOff abnormally on <TS>\r\n");
  // Simulated milliseconds: the call must be over within 30 seconds of the drop, so a host that
  // kept repeating a block and waiting for its ACK would be caught here.
  EXPECT_LT(host.sim.now() - dropped_at, 30000) << "the call ended " << (host.sim.now() - dropped_at) / 1000
                                                << " s after the drop";
  EXPECT_FALSE(host.sim.line.transparent());
}

}  // namespace
