// External uploads: the operator's upload program, here a shell script that
// plays a hostile sender's receiver, writes whatever it likes; only the one
// file the caller named lands, under the host's own checks.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "input/caller_io.h"
#include "log/log.h"
#include "services/transfers.h"
#include "sim/sim_session.h"
#include "state/host_state.h"

namespace {

using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;

// What the host sends to stop a sender: the cancel of its own receiver.
const std::string kCancel = std::string(8, '\x18') + std::string(8, '\b');

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Each test gets a new host with one account and one external protocol, Recv, whose upload program
// is RECV. upload() plays a whole transfer with a given script. Where files_dir() and logged() are
// compared exactly, a stray file or an extra log entry fails the test too.
struct Staging : testing::Test {
  Staging() : host(sim_config("USER:JOHN SMITH SECRET 5\n", "EXTERNAL:Recv,NONE,RECV\nOVERWRITE:5\n")) {
    // The copy is made before a script can run. Several scripts link to CORVALEN.CFG, and
    // comparing it with this copy shows whether an upload changed it through such a link.
    host.write_file("CORVALEN.CFG.COPY", host.read_file("CORVALEN.CFG"));
    host.online_in("C:\\FILES");
  }
  // The upload of typed with the script as the upload program; what the
  // caller received.
  std::string upload(const std::string& typed, const std::string& script, const std::string& answers = "") {
    host.write_file("RECV.BAT", script);
    // answers holds one letter for each of two prompts, so "YY" queues "Y\r" twice. These steps go
    // in ahead of the protocol menu because the caller works through its steps strictly in order.
    // When it is empty, no (Y/N) prompt is awaited.
    if (!answers.empty()) host.caller().expect("(Y/N) : ").type(answers.substr(0, 1) + "\r")
                              .expect("(Y/N) : ").type(answers.substr(1, 1) + "\r");
    host.caller().expect("Enter a number : ").type("3\r");
    EXPECT_TRUE(host.hs.response.assign("U " + typed));
    std::size_t from = host.mark();
    upload_file(host.hs);
    return host.received_from(from);
  }
  // The entries of the log block after the logon line.
  std::string logged() { return host.logged_since_logon(); }
  // Host names in FILES, hidden ones too.
  std::set<std::string> files_dir() {
    // Only the top level of FILES is listed. The scripts run two directories below it, so a
    // staging directory left behind would turn up here as an extra name.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(host.root / "FILES")) names.insert(e.path().filename().string());
    return names;
  }
  SimSession host;
};

TEST_F(Staging, OnlyTheNamedRegularFileLands) {
  const std::string got = upload(
      "report.txt",
      "printf 'DOS:%s\\r\\n' \"$CORVALEN_DOS_NAME\"\n"
      "printf 'typed' > report.txt\n"
      "printf 'other' > OTHER.TXT\n"
      "printf 'echo owned' > CVREMOTE.BAT\n"
      "printf 'long' > 'a much longer name.text'\n"
      "ln -s ../../../CORVALEN.CFG LINK.TXT\n"
      "ln ../../../CORVALEN.CFG HARD.TXT\n"
      "mkfifo FIFO\n"
      // A tree whose removal must not follow its link back to the host's root.
      "mkdir SUB && printf 'deep' > SUB/DEEP.TXT && ln -s ../../../.. SUB/UP\n");
  EXPECT_THAT(got, HasSubstr("DOS:REPORT.TXT\r\n"));

  EXPECT_EQ(files_dir(), (std::set<std::string>{"REPORT.TXT"}));
  EXPECT_EQ(host.read_file("FILES/REPORT.TXT"), "typed");
  EXPECT_EQ(host.read_file("CORVALEN.CFG"), host.read_file("CORVALEN.CFG.COPY"));
  EXPECT_FALSE(fs::exists(host.root / "CVREMOTE.BAT"));
  // Refusals come in byte order of the names, not in the order the script made them: OTHER.TXT was
  // created second yet is refused fifth, and the lower-case name follows the upper-case ones.
  EXPECT_EQ(logged(),
            "\tUpload of REPORT.TXT using Recv \r\n"
            "\tUpload of CVREMOTE.BAT refused\r\n"
            "\tUpload of FIFO refused\r\n"
            "\tUpload of HARD.TXT refused\r\n"
            "\tUpload of LINK.TXT refused\r\n"
            "\tUpload of OTHER.TXT refused\r\n"
            "\tUpload of SUB refused\r\n"
            "\tUpload of a much longer name.text refused\r\n");
  EXPECT_TRUE(host.caller().done());
}

struct StagedCase {
  const char* what;
  const char* typed;
  const char* script;
  const char* lands_as;  // FILES/<name>, or nullptr for nothing
  const char* content;
  const char* refused;   // the log lines after the "using" entry
};

// GoogleTest finds this overload by argument-dependent lookup; without it a failing case would be
// printed as raw bytes.
void PrintTo(const StagedCase& c, std::ostream* os) { *os << c.what; }

struct StagedCases : Staging, testing::WithParamInterface<StagedCase> {};

TEST_P(StagedCases, WhatLandsAndWhatIsLogged) {
  const StagedCase& c = GetParam();
  upload(c.typed, c.script);
  std::set<std::string> want;
  // A null lands_as means FILES must end up empty; the checks keep null out of std::string and
  // leave content unread.
  if (c.lands_as != nullptr) want.insert(c.lands_as);
  EXPECT_EQ(files_dir(), want);
  if (c.lands_as != nullptr) {
    EXPECT_EQ(host.read_file(std::string("FILES/") + c.lands_as), c.content);
  }
  // The log has the whole typed name in upper case, not the name that lands: abcdefghij is logged
  // as ABCDEFGHIJ although the file is ABCDEFGH.
  std::string upper = c.typed;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(logged(), "\tUpload of " + upper + " using Recv \r\n" + c.refused);
  EXPECT_EQ(host.read_file("CORVALEN.CFG"), host.read_file("CORVALEN.CFG.COPY"));
}

INSTANTIATE_TEST_SUITE_P(
    Upload, StagedCases,
    testing::Values(
        StagedCase{"one file under another name takes the typed name", "new.dat",
                   "printf 'data' > CVREMOTE.BAT\n", "NEW.DAT", "data", ""},
        StagedCase{"the file the environment names, in the directory it runs in", "new.dat",
                   "[ \"$CORVALEN_STAGING\" = \"$(pwd -P)\" ] && [ \"$CORVALEN_DOS_NAME\" = NEW.DAT ] &&"
                   " printf 'data' > \"$CORVALEN_FILE\"\n",
                   "NEW.DAT", "data", ""},
        StagedCase{"a long typed name matches its DOS form", "abcdefghij",
                   "printf 'x' > x.bin; printf 'cut' > ABCDEFGH\n", "ABCDEFGH", "cut",
                   "\tUpload of x.bin refused\r\n"},
        StagedCase{"nothing received", "new.dat", "true\n", nullptr, nullptr, ""},
        StagedCase{"two files, neither named", "new.dat", "printf a > A.BIN; printf b > B.BIN\n", nullptr,
                   nullptr, "\tUpload of A.BIN refused\r\n\tUpload of B.BIN refused\r\n"},
        StagedCase{"the named one is a link", "new.dat", "ln -s ../../../CORVALEN.CFG new.dat\n", nullptr,
                   nullptr, "\tUpload of new.dat refused\r\n"},
        StagedCase{"the only one is a second name of another file", "new.dat",
                   "ln ../../../CORVALEN.CFG OTHER\n", nullptr, nullptr, "\tUpload of OTHER refused\r\n"},
        StagedCase{"two that differ only in case", "new.dat", "printf a > NEW.DAT; printf b > new.dat\n",
                   nullptr, nullptr, "\tUpload of NEW.DAT refused\r\n\tUpload of new.dat refused\r\n"},
        StagedCase{"a name that would forge a log line", "new.dat",
                   "printf a > \"$(printf 'x\\r\\n\\tOff normally')\"; printf b > y\n", nullptr, nullptr,
                   "\tUpload of x???Off normally refused\r\n\tUpload of y refused\r\n"}),
    [](const testing::TestParamInfo<StagedCase>& info) {
      // GoogleTest accepts only letters, digits and underscores here and wants each name unique,
      // so the descriptions must still differ after the replacement.
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// The upload program's exit status, which is the batch file's (its last
// command's), decides: a program that failed or ended by a signal (a file
// size limit, a hang-up) leaves what it wrote half done, and none of it lands.
struct ProgramEnd {
  const char* what;
  const char* script;  // nullptr: no batch file at all
  bool whole;
};

void PrintTo(const ProgramEnd& c, std::ostream* os) { *os << c.what; }

struct ProgramEnds : Staging, testing::WithParamInterface<ProgramEnd> {};

TEST_P(ProgramEnds, OnlyAWholeUploadLands) {
  const ProgramEnd& c = GetParam();
  std::string got;
  if (c.script != nullptr) {
    got = upload("new.dat", c.script);
  } else {
    host.caller().expect("Enter a number : ").type("3\r");
    ASSERT_TRUE(host.hs.response.assign("U new.dat"));
    const std::size_t from = host.mark();
    upload_file(host.hs);
    got = host.received_from(from);
  }
  if (c.whole) {
    EXPECT_EQ(files_dir(), (std::set<std::string>{"NEW.DAT"}));
    EXPECT_EQ(logged(), "\tUpload of NEW.DAT using Recv \r\n");
    EXPECT_THAT(got, Not(HasSubstr("FAILED")));
    EXPECT_THAT(got, Not(HasSubstr(kCancel)));
  } else {
    EXPECT_EQ(files_dir(), std::set<std::string>{});
    EXPECT_EQ(logged(), "\tUpload of NEW.DAT using Recv \r\n\tUpload of NEW.DAT failed!\r\n");
    const std::size_t cancel = got.find(kCancel);
    ASSERT_NE(cancel, std::string::npos);
    EXPECT_NE(got.find("\r\n\a\tUpload -- FAILED!! --\r\n", cancel), std::string::npos) << got;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Upload, ProgramEnds,
    testing::Values(
        ProgramEnd{"a program that succeeded", "printf whole > new.dat\n", true},
        ProgramEnd{"a program whose last command succeeded", "false; printf whole > new.dat\n", true},
        ProgramEnd{"a program that failed", "printf half > new.dat; exit 3\n", false},
        ProgramEnd{"a batch whose last command failed", "printf half > new.dat; false\n", false},
        ProgramEnd{"a program ended by a signal", "printf half > new.dat; kill -XFSZ $$\n", false},
        ProgramEnd{"a batch whose last command ended by a signal",
                   "printf half > new.dat; sh -c 'kill -XFSZ $$'\n", false},
        ProgramEnd{"no batch file to run", nullptr, false}),
    [](const testing::TestParamInfo<ProgramEnd>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// A sender whose receiver died goes on sending its frames until it is told
// to stop; none of them reaches the next prompt.
TEST_F(Staging, WhatTheSenderStillSendsAfterAFailedProgramIsDrained) {
  host.write_file("RECV.BAT", "kill -XFSZ $$\n");
  const std::string frame = "**\x18" "B0a000000000000\r\x8a\x11";
  auto told_to_stop = [&] { return host.received().find(kCancel) != std::string::npos; };
  int after_stop = 0;
  SimCaller& caller = host.caller();
  caller.expect("Enter a number : ").type("3\r").expect("Start your Upload\r\n");
  for (int i = 0; i < 300; ++i) {  // a minute of frames, as a ZModem sender's retries
    caller.then([&] {
      if (told_to_stop()) {
        ++after_stop;
        return;
      }
      host.sim.modem.caller_sends(frame);
    }).wait(200);
  }
  ASSERT_TRUE(host.hs.response.assign("U new.dat"));
  upload_file(host.hs);

  std::string next;
  EXPECT_EQ(read_line(host.hs, 70, next, kEchoChars, 10000), -1);
  EXPECT_EQ(next, "");
  EXPECT_GT(after_stop, 0);
  EXPECT_THAT(logged(), HasSubstr("\tUpload of NEW.DAT failed!\r\n"));
}

// A tree deeper than the host empties stays in the private directory, for
// the operator, who is told where; the upload itself stands or fails as it
// would.
TEST_F(Staging, AStagingDirectoryThatCannotBeRemovedIsReportedToTheOperator) {
  const std::string deep = "d=.; for i in $(seq 70); do d=$d/d; done; mkdir -p $d\n";
  upload("a.dat", deep + "printf 'new' > a.dat\n");
  upload("b.dat", deep + "exit 3\n");
  EXPECT_EQ(files_dir(), (std::set<std::string>{"A.DAT", ".corvalen"}));
  const std::string left = "Upload staging not removed: " + (host.root / "FILES" / ".corvalen" / "upload-").string();
  EXPECT_EQ(count_of(host.console(), left), 2u) << host.console();
}

TEST_F(Staging, AnOverwrittenFileIsKeptAsAsked) {
  host.write_file("FILES/REPORT.TXT", "old");
  upload("REPORT.TXT", "printf 'new' > report.txt\n", "YY");
  EXPECT_EQ(files_dir(), (std::set<std::string>{"REPORT.TXT", "REPORT.BAK"}));
  EXPECT_EQ(host.read_file("FILES/REPORT.TXT"), "new");
  EXPECT_EQ(host.read_file("FILES/REPORT.BAK"), "old");
}

TEST_F(Staging, AFileThatAppearedMeanwhileIsNotReplaced) {
  // The program writes the target itself, beside its staging directory.
  upload("REPORT.TXT", "printf 'mine' > ../../REPORT.TXT; printf 'new' > REPORT.TXT\n");
  // No answers were queued because the target did not exist when the upload began. It exists by
  // the time the script ends, so the staged file is refused and the one already there stays.
  EXPECT_EQ(host.read_file("FILES/REPORT.TXT"), "mine");
  EXPECT_THAT(logged(), HasSubstr("\tUpload of REPORT.TXT refused\r\n"));
  EXPECT_EQ(files_dir(), (std::set<std::string>{"REPORT.TXT"}));
}

}  // namespace
