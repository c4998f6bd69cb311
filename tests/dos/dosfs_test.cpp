/*
 * Exercises dos::Fs, which presents host directories as DOS drives, against a real temporary
 * directory tree. The tests prepare the tree directly on the host, act through DOS paths, and then
 * look at the host again, so a wrong mapping in either direction shows up. A path is first
 * resolved against its drive and that drive's current directory, then each component is matched to
 * a host entry by its 8.3 name, and only then is a file opened, listed or changed. Current
 * directories and the selected drive live in the dos::Fs object, so the order of calls within a
 * test matters, while each test starts from a fresh fixture.
 */
#include "dos/dosfs.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Drive C: and D: in a fresh temporary directory, with a sibling directory
// outside both drives.
class DosFs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "dosfs-XXXXXX").string();
    // mkdtemp writes the final name into the template, so base_ is set from it only after the call
    // has succeeded.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    base_ = tmpl;
    c_ = base_ / "c";
    d_ = base_ / "d";
    out_ = base_ / "outside";
    fs::create_directories(c_ / "FILES" / "NEW");
    fs::create_directories(d_ / "SUB" / "INNER");
    fs::create_directories(out_);
    // This file is the witness for escapes: tests that plant links to it check afterwards that its
    // contents are unchanged.
    put(out_ / "secret.txt", "secret");
    dosfs_ = std::make_unique<dos::Fs>(c_.string());
    std::string err;
    // The drive letter is given in lower case on purpose; the tests then use it as D:.
    ASSERT_TRUE(dosfs_->map_drive('d', d_.string(), &err)) << err;
  }
  // Owner rights are added back to the base first, since a directory without them could not be
  // emptied. Errors go into ec, so cleanup does not throw.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(base_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(base_, ec);
  }

  static void put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // A file that cannot be opened gives the text "<missing>", which keeps it apart from an empty
  // file, which gives an empty string. The kind matters: in text mode line ends are translated and
  // a Ctrl-Z ends the file.
  std::string read_all(std::string_view path, dos::FileKind kind) {
    auto f = dosfs_->open(path, dos::OpenMode::kRead, kind);
    if (!f) return "<missing>";
    std::string out;
    for (int c; (c = f->get_byte()) >= 0;) out.push_back(static_cast<char>(c));
    return out;
  }
  // The search position lives in st, which find_first fills and find_next moves on, so both must
  // get the same object. An empty result stands for no match as well as for a refused pattern.
  std::vector<std::string> find(std::string_view pattern, std::uint8_t mask) {
    std::vector<std::string> names;
    dos::FindState st;
    dos::DirEntry e;
    for (bool ok = dosfs_->find_first(pattern, mask, &st, &e); ok; ok = dosfs_->find_next(&st, &e)) {
      names.push_back(e.name);
    }
    return names;
  }

  fs::path base_, c_, d_, out_;
  std::unique_ptr<dos::Fs> dosfs_;
};

// The two directory changes set the ground for the relative cases: C: and D: each have their own
// current directory, and C: stays selected, so NEW\X.TXT lands under C:\FILES while D:INNER lands
// under D:\SUB. Surplus .. components stop at the root.
TEST_F(DosFs, PathsResolveWithinTheirDrive) {
  ASSERT_TRUE(dosfs_->change_dir("C:\\FILES"));
  ASSERT_TRUE(dosfs_->change_dir("D:\\SUB"));
  struct Case {
    std::string path;
    std::optional<std::string> full;
  };
  const Case cases[] = {
      {"C:\\FILES\\NEW", "C:\\FILES\\NEW"},
      {"c:/files/new/", "C:\\FILES\\NEW"},
      {"C:\\FILES\\..\\..\\..", "C:\\"},
      {"..\\..\\..\\X", "C:\\X"},
      {"\\FILES", "C:\\FILES"},
      {"NEW\\X.TXT", "C:\\FILES\\NEW\\X.TXT"},
      {".", "C:\\FILES"},
      {"C:", "C:\\FILES"},
      {"D:INNER", "D:\\SUB\\INNER"},
      {"d:..", "D:\\"},
      {"verylongname.text", "C:\\FILES\\VERYLONG.TEX"},
      {"Q:\\X", std::nullopt},
      {"1:\\X", std::nullopt},
      {"", std::nullopt},
      {"A*B", std::nullopt},
      {"A.B.C", std::nullopt},
      {"...", std::nullopt},
      {"C:\\FI\x01LE", std::nullopt},
      {std::string("NUL\0X", 5), std::nullopt},
      {"x:y", std::nullopt},  // no drive X:
      {"AB:C", std::nullopt},
      {"A\xC3\xA9", std::nullopt},
      // What was typed counts: 127 characters pass (the name is cut to 8), 128 do not.
      {"C:\\" + std::string(124, 'A'), "C:\\AAAAAAAA"},
      {"C:\\" + std::string(125, 'A'), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(dosfs_->full_path(c.path), c.full) << c.path;

  // A full path may not grow past the limit either.
  std::string deep = "C:\\";
  while (deep.size() < 120) deep += "FILES\\..\\";
  EXPECT_EQ(dosfs_->full_path(deep), "C:\\");
  EXPECT_EQ(dosfs_->full_path(deep + "FILES\\..\\"), std::nullopt);

  // The expected side is made canonical because the temporary directory may itself be reached
  // through a link, and host_path returns the resolved location.
  EXPECT_EQ(dosfs_->host_path("C:\\FILES\\..\\..\\.."), fs::canonical(c_).string());
  EXPECT_EQ(dosfs_->host_path("D:INNER"), fs::canonical(d_ / "SUB" / "INNER").string());
  // The parent directory NOPE does not exist, so there is no place on the host where X could be.
  EXPECT_EQ(dosfs_->host_path("C:\\NOPE\\X"), std::nullopt);
}

TEST_F(DosFs, EachDriveKeepsItsCurrentDirectory) {
  // Drives are counted from zero for A:, so C: is 2 and D: is 3.
  EXPECT_EQ(dosfs_->current_drive(), 2);
  EXPECT_EQ(dosfs_->current_dir(), "C:\\");
  EXPECT_TRUE(dosfs_->change_dir("D:SUB"));
  EXPECT_EQ(dosfs_->current_drive(), 2);  // chdir never selects the drive
  EXPECT_EQ(dosfs_->current_dir(3), "D:\\SUB");
  EXPECT_TRUE(dosfs_->change_dir("D:INNER"));
  EXPECT_EQ(dosfs_->current_dir(3), "D:\\SUB\\INNER");
  EXPECT_TRUE(dosfs_->change_dir("files"));
  // A failed change must leave the current directory of its drive as it was; both are read back
  // below.
  EXPECT_FALSE(dosfs_->change_dir("C:\\NOPE"));
  EXPECT_FALSE(dosfs_->change_dir("D:\\SUB\\INNER\\X"));
  EXPECT_EQ(dosfs_->current_dir(), "C:\\FILES");
  EXPECT_EQ(dosfs_->current_dir(3), "D:\\SUB\\INNER");

  ASSERT_TRUE(dosfs_->select_drive(3));
  EXPECT_EQ(dosfs_->current_dir(), "D:\\SUB\\INNER");
  // A path that starts with a backslash but has no drive letter goes to the root of the selected
  // drive, now D:, and leaves C: in FILES.
  EXPECT_TRUE(dosfs_->change_dir("\\"));
  EXPECT_EQ(dosfs_->current_dir(), "D:\\");
  EXPECT_EQ(dosfs_->current_dir(2), "C:\\FILES");

  // A file on C: reached by a drive-relative name from D:.
  put(c_ / "FILES" / "A.TXT", "a");
  EXPECT_EQ(read_all("C:a.txt", dos::FileKind::kBinary), "a");
}

TEST_F(DosFs, UnmappedDrivesDoNotExist) {
  // 16 is Q:, a valid letter that nothing is mapped to. 26 and -1 lie just outside A: to Z: and
  // must be refused by the range check.
  EXPECT_FALSE(dosfs_->drive_exists(16));
  EXPECT_FALSE(dosfs_->select_drive(16));
  EXPECT_FALSE(dosfs_->select_drive(26));
  EXPECT_FALSE(dosfs_->select_drive(-1));
  EXPECT_EQ(dosfs_->current_drive(), 2);
  EXPECT_EQ(dosfs_->current_dir(16), "");
  EXPECT_FALSE(dosfs_->change_dir("Q:\\"));
  EXPECT_FALSE(dosfs_->make_dir("Q:\\X"));
  EXPECT_EQ(dosfs_->open("Q:\\X", dos::OpenMode::kWrite, dos::FileKind::kText), nullptr);
  EXPECT_TRUE(find("Q:\\*.*", dos::kDirectory).empty());
  std::string err;
  EXPECT_FALSE(dosfs_->map_drive('E', (base_ / "none").string(), &err));
  // The message must name the host path that failed, so the user can see which mapping is wrong.
  EXPECT_NE(err.find("none"), std::string::npos);
  EXPECT_FALSE(dosfs_->drive_exists(4));
  // A missing root for C: does not make the constructor fail. The object exists without that
  // drive, and every path on it is refused.
  dos::Fs no_c((base_ / "none").string());
  EXPECT_FALSE(no_c.drive_exists(2));
  EXPECT_EQ(no_c.open("X", dos::OpenMode::kWrite, dos::FileKind::kText), nullptr);
}

TEST_F(DosFs, SymlinksCountOnlyInsideTheDrive) {
  put(c_ / "FILES" / "A.TXT", "inside");
  fs::create_directory_symlink(out_, c_ / "OUT");
  fs::create_symlink(out_ / "secret.txt", c_ / "LEAK.TXT");
  // The target does not exist. Opening such a link for writing would normally create the target,
  // so a check that looks only at existing files would let this one through.
  fs::create_symlink(out_ / "new.txt", c_ / "DANGLE.TXT");
  // A relative link counts from the directory that holds it: from FILES/NEW, two steps up and into
  // FILES stays inside the drive, while the same two steps from FILES, in the link UP, reach the
  // parent of the drive's root.
  fs::create_directory_symlink("../../FILES", c_ / "FILES" / "NEW" / "BACK");
  fs::create_symlink("FILES/A.TXT", c_ / "ALSO.TXT");
  fs::create_directory_symlink("../..", c_ / "FILES" / "UP");

  EXPECT_EQ(read_all("C:\\OUT\\SECRET.TXT", dos::FileKind::kBinary), "<missing>");
  EXPECT_EQ(read_all("C:\\LEAK.TXT", dos::FileKind::kBinary), "<missing>");
  EXPECT_FALSE(dosfs_->is_directory("C:\\OUT"));
  EXPECT_FALSE(dosfs_->change_dir("C:\\OUT"));
  EXPECT_FALSE(dosfs_->change_dir("C:\\FILES\\UP"));
  EXPECT_EQ(dosfs_->host_path("C:\\OUT\\SECRET.TXT"), std::nullopt);
  EXPECT_EQ(dosfs_->host_path("C:\\OUT"), std::nullopt);
  EXPECT_EQ(dosfs_->host_path("C:\\DANGLE.TXT"), std::nullopt);
  EXPECT_FALSE(dosfs_->make_dir("C:\\OUT"));
  // Renaming onto the dangling link must fail too. A.TXT stays where it is, and the reads through
  // ALSO.TXT and BACK further down depend on that.
  EXPECT_FALSE(dosfs_->rename("C:\\FILES\\A.TXT", "C:\\DANGLE.TXT"));
  EXPECT_EQ(dosfs_->file_size("C:\\LEAK.TXT"), -1);
  // Writing through a link that leads out creates and changes nothing there.
  EXPECT_EQ(dosfs_->open("C:\\LEAK.TXT", dos::OpenMode::kWrite, dos::FileKind::kBinary), nullptr);
  EXPECT_EQ(dosfs_->open("C:\\DANGLE.TXT", dos::OpenMode::kAppend, dos::FileKind::kBinary), nullptr);
  EXPECT_EQ(dosfs_->remove("C:\\LEAK.TXT"), false);
  EXPECT_EQ(slurp(out_ / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(out_ / "new.txt"));
  // Even with every attribute bit set, the links that lead outside are left out of the listing,
  // while the one that stays inside appears like a plain file.
  EXPECT_EQ(find("C:\\*.*", 0xFF), (std::vector<std::string>{"ALSO.TXT", "FILES"}));

  EXPECT_EQ(read_all("C:\\ALSO.TXT", dos::FileKind::kBinary), "inside");
  EXPECT_EQ(read_all("C:\\FILES\\NEW\\BACK\\A.TXT", dos::FileKind::kBinary), "inside");
  EXPECT_TRUE(dosfs_->change_dir("C:\\FILES\\NEW\\BACK"));
  EXPECT_EQ(dosfs_->current_dir(), "C:\\FILES\\NEW\\BACK");
  // ".." goes up the DOS path, not the link's target.
  EXPECT_TRUE(dosfs_->change_dir(".."));
  EXPECT_EQ(dosfs_->current_dir(), "C:\\FILES\\NEW");
}

// Whether a path is inside the drive has to be judged against the resolved root. Measured against
// the link's own path, everything below it would seem to lie elsewhere.
TEST_F(DosFs, ADriveMayItselfBeALink) {
  fs::create_directory_symlink(c_, base_ / "clink");
  ASSERT_TRUE(dosfs_->map_drive('E', (base_ / "clink").string(), nullptr));
  EXPECT_TRUE(dosfs_->is_directory("E:\\FILES\\NEW"));
}

TEST_F(DosFs, NamesCompareWithoutCase) {
  fs::create_directories(c_ / "files2" / "Sub");
  put(c_ / "files2" / "Sub" / "ReadMe.Txt", "hello");
  // The current directory is reported in the DOS form whatever case was typed and whatever case
  // the host uses.
  for (const char* p : {"C:\\FILES2\\SUB", "c:\\files2\\sub", "C:\\Files2\\sUB"}) {
    ASSERT_TRUE(dosfs_->change_dir(p)) << p;
    EXPECT_EQ(dosfs_->current_dir(), "C:\\FILES2\\SUB");
  }
  EXPECT_EQ(read_all("readme.txt", dos::FileKind::kBinary), "hello");
  EXPECT_EQ(find("*.*", 0), std::vector<std::string>{"README.TXT"});
  // Writing the file by another case rewrites it; no second file appears.
  auto f = dosfs_->open("README.TXT", dos::OpenMode::kWrite, dos::FileKind::kBinary);
  ASSERT_NE(f, nullptr);
  f->write("new");
  f->close();
  // The host entry keeps its mixed-case name; only the contents change.
  EXPECT_EQ(slurp(c_ / "files2" / "Sub" / "ReadMe.Txt"), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(c_ / "files2" / "Sub"), {}), 1);
}

// This needs a host file system that tells case apart. NOTE.TXT is both the older file and the
// smaller name in byte order, so it keeps the plain name whichever of the two decides, and
// note.txt gets the alias.
TEST_F(DosFs, HostNamesDifferingInCaseStayApart) {
  put(c_ / "NOTE.TXT", "upper");
  put(c_ / "note.txt", "lower");
  EXPECT_EQ(find("NOTE*.*", 0), (std::vector<std::string>{"NOTE.TXT", "NOTE~1.TXT"}));
  EXPECT_EQ(read_all("note.txt", dos::FileKind::kBinary), "upper");
  EXPECT_EQ(read_all("note~1.txt", dos::FileKind::kBinary), "lower");
}

// Aliases drop the space, keep six characters of the base and take the extension after the last
// dot, so archive.tar.gz becomes ARCHIV~1.GZ. The two long names share the base LONGFI and are
// told apart by number.
TEST_F(DosFs, LongHostNamesAreReachedByTheirStableAlias) {
  put(c_ / "FILES" / "Long File Name.txt", "first");
  put(c_ / "FILES" / "longfilename-2.txt", "second");
  put(c_ / "FILES" / "archive.tar.gz", "gz");
  const std::vector<std::string> expected = {"ARCHIV~1.GZ", "LONGFI~1.TXT", "LONGFI~2.TXT"};
  EXPECT_EQ(find("C:\\FILES\\*.*", 0), expected);
  EXPECT_EQ(find("C:\\FILES\\*.*", 0), expected);  // the same again
  // The pattern is matched against the alias, not against the host name.
  EXPECT_EQ(find("C:\\FILES\\LONGFI~2.*", 0), std::vector<std::string>{"LONGFI~2.TXT"});
  EXPECT_EQ(read_all("C:\\FILES\\LONGFI~1.TXT", dos::FileKind::kBinary), "first");
  EXPECT_EQ(read_all("c:\\files\\longfi~2.txt", dos::FileKind::kBinary), "second");
  EXPECT_EQ(dosfs_->file_size("C:\\FILES\\ARCHIV~1.GZ"), 2);
  EXPECT_EQ(dosfs_->host_path("C:\\FILES\\LONGFI~1.TXT"),
            fs::canonical(c_ / "FILES" / "Long File Name.txt").string());
  // The long name itself is no DOS name.
  EXPECT_EQ(read_all("C:\\FILES\\Long File Name.txt", dos::FileKind::kBinary), "<missing>");

  // A long directory name works as a path component.
  fs::create_directories(c_ / "Program Files");
  put(c_ / "Program Files" / "x.txt", "x");
  // The new current directory is reached by its alias, and the relative name in the next line then
  // resolves inside the long-named host directory.
  EXPECT_TRUE(dosfs_->change_dir("\\PROGRA~1"));
  EXPECT_EQ(read_all("X.TXT", dos::FileKind::kBinary), "x");
}

// The mask adds to what is found and does not narrow it: with kDirectory the plain files still
// appear beside the directories. A read-only file needs no bit, so RO.TXT shows up with a mask of
// 0. A host name with a leading dot counts as hidden.
TEST_F(DosFs, FindHonoursTheMaskAndWildcards) {
  const fs::path dir = c_ / "FILES";
  put(dir / "A.TXT", "12345");
  put(dir / "B.DOC", "");
  put(dir / "NOEXT", "");
  put(dir / "ro.txt", "");
  put(dir / ".hidden", "");
  fs::create_directories(dir / "EMPTY");
  // With no write permission left on the host, the file is reported with the read-only attribute,
  // which is checked further down.
  fs::permissions(dir / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
  // The pipe is expected in none of the listings below, whatever the mask.
  ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0600), 0);

  ASSERT_TRUE(dosfs_->change_dir("C:\\FILES"));
  using V = std::vector<std::string>;
  struct Case {
    const char* pattern;
    std::uint8_t mask;
    V names;
  };
  const Case cases[] = {
      {"*.*", 0, V{"A.TXT", "B.DOC", "NOEXT", "RO.TXT"}},
      {"*.*", dos::kDirectory, V{".", "..", "A.TXT", "B.DOC", "EMPTY", "NEW", "NOEXT", "RO.TXT"}},
      {"*.*", dos::kHidden, V{"A.TXT", "B.DOC", "HIDDEN~1", "NOEXT", "RO.TXT"}},
      {"*", 0, V{"NOEXT"}},
      {"*.TXT", 0, V{"A.TXT", "RO.TXT"}},
      {"?.*", 0, V{"A.TXT", "B.DOC"}},
      {"NEW", 0, V{}},
      {"NEW", dos::kDirectory, V{"NEW"}},
      {"..", dos::kDirectory, V{".."}},
      {"C:\\*.*", dos::kDirectory, V{"FILES"}},  // a root has no "." and ".."
      {"EMPTY\\*.*", dos::kDirectory, V{".", ".."}},
      {"EMPTY\\*.*", 0, V{}},
      {"NOPE\\*.*", 0xFF, V{}},
      {"A*B\\*.*", 0xFF, V{}},
      {"\\", 0xFF, V{}},
  };
  // The lists are compared with their order, so find must return sorted names, with the two dot
  // entries first. A pattern without a last component, such as a lone backslash, finds nothing.
  for (const Case& c : cases) EXPECT_EQ(find(c.pattern, c.mask), c.names) << c.pattern << " " << int(c.mask);

  dos::FindState st;
  dos::DirEntry e;
  ASSERT_TRUE(dosfs_->find_first("A.TXT", 0, &st, &e));
  EXPECT_EQ(e.size, 5);
  EXPECT_EQ(e.attr & (dos::kReadOnly | dos::kDirectory), 0);
  // The pattern has a single match, so the second step reports the end.
  EXPECT_FALSE(dosfs_->find_next(&st, &e));
  ASSERT_TRUE(dosfs_->find_first("RO.TXT", 0, &st, &e));
  EXPECT_NE(e.attr & dos::kReadOnly, 0);
  ASSERT_TRUE(dosfs_->find_first("EMPTY", dos::kDirectory, &st, &e));
  EXPECT_EQ(e.attr, dos::kDirectory);

  // A pipe is no file: it can be neither found nor opened (which would block).
  EXPECT_EQ(read_all("PIPE", dos::FileKind::kBinary), "<missing>");
  EXPECT_EQ(dosfs_->open("PIPE", dos::OpenMode::kWrite, dos::FileKind::kBinary), nullptr);
}

TEST_F(DosFs, TextModeWritesCrLfAndReadsUpToCtrlZ) {
  auto f = dosfs_->open("C:\\T.TXT", dos::OpenMode::kWrite, dos::FileKind::kText);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->write("one\ntwo\n"));
  // The last line has no newline, and closing adds neither a line end nor a Ctrl-Z, as the raw
  // bytes below show.
  EXPECT_TRUE(f->write("three"));
  EXPECT_TRUE(f->close());
  EXPECT_EQ(slurp(c_ / "T.TXT"), "one\r\ntwo\r\nthree");
  EXPECT_EQ(read_all("T.TXT", dos::FileKind::kText), "one\ntwo\nthree");

  // The string is split after \x1A because a hex escape takes in every hex digit that follows, and
  // the a and f of "after" are such digits.
  put(c_ / "MIXED.TXT", "a\r\nb\nc\rd\r\n\x1A" "after\n");
  // CR LF becomes a newline, a lone LF stays one, and a lone CR is passed through. What follows
  // the Ctrl-Z is not seen in text mode.
  EXPECT_EQ(read_all("MIXED.TXT", dos::FileKind::kText), "a\nb\nc\rd\n");
  EXPECT_EQ(read_all("MIXED.TXT", dos::FileKind::kBinary), slurp(c_ / "MIXED.TXT"));

  f = dosfs_->open("MIXED.TXT", dos::OpenMode::kRead, dos::FileKind::kText);
  ASSERT_NE(f, nullptr);
  std::string line;
  std::vector<std::string> lines;
  while (f->read_line(&line, 2)) lines.push_back(line);
  // The limit of 2 counts characters after translation, so the three bytes a, CR, LF fit as "a\n".
  // The line that begins with c is longer, so it comes in two pieces, "c\r" and "d\n".
  EXPECT_EQ(lines, (std::vector<std::string>{"a\n", "b\n", "c\r", "d\n"}));
  // The end is reported at the Ctrl-Z, although bytes remain in the file behind it.
  EXPECT_TRUE(f->at_end());
  char buf[8];
  EXPECT_EQ(f->read(buf, sizeof buf), 0u);

  // Binary mode keeps bytes, and reads past a Ctrl-Z.
  f = dosfs_->open("BIN.DAT", dos::OpenMode::kWrite, dos::FileKind::kBinary);
  ASSERT_NE(f, nullptr);
  // The length is given because the data holds a zero byte, at which a plain C string would end.
  EXPECT_TRUE(f->write(std::string("x\n\x1A\0y", 5)));
  f->close();
  f = dosfs_->open("BIN.DAT", dos::OpenMode::kRead, dos::FileKind::kBinary);
  ASSERT_NE(f, nullptr);
  // Eight bytes are asked for and five exist; a short count is how the end of the file shows.
  EXPECT_EQ(f->read(buf, sizeof buf), 5u);
  EXPECT_EQ(std::string(buf, 5), std::string("x\n\x1A\0y", 5));
  EXPECT_TRUE(f->at_end());
}

TEST_F(DosFs, AppendingToATextFileDropsItsCtrlZ) {
  put(c_ / "LOG.TXT", "old\r\n\x1A");
  auto f = dosfs_->open("LOG.TXT", dos::OpenMode::kAppend, dos::FileKind::kText);
  ASSERT_NE(f, nullptr);
  f->write("new\n");
  f->close();
  // Had the Ctrl-Z stayed in the middle, a later text read would stop there and miss the new line.
  EXPECT_EQ(slurp(c_ / "LOG.TXT"), "old\r\nnew\r\n");
  EXPECT_EQ(read_all("LOG.TXT", dos::FileKind::kText), "old\nnew\n");

  // Append creates a missing file; a binary append keeps every byte.
  put(c_ / "B.DAT", "\x1A");
  f = dosfs_->open("B.DAT", dos::OpenMode::kAppend, dos::FileKind::kBinary);
  ASSERT_NE(f, nullptr);
  f->write("z");
  f->close();
  // In a binary file 0x1A is ordinary data, so the append leaves it and adds the new byte behind
  // it.
  EXPECT_EQ(slurp(c_ / "B.DAT"), "\x1Az");
  f = dosfs_->open("c:\\made.log", dos::OpenMode::kAppend, dos::FileKind::kText);
  ASSERT_NE(f, nullptr);
  f->write("x\n");
  f->close();
  EXPECT_EQ(slurp(c_ / "MADE.LOG"), "x\r\n");
}

TEST_F(DosFs, AppendCommittedWritesTheWholeBufferOrNothing) {
  using dos::AppendOutcome;
  // The first call creates the file and the second adds to it; both typed forms must lead to the
  // one entry MAIL.CV.
  EXPECT_EQ(dosfs_->append_committed("c:\\files\\mail.cv", "a\nb\n", dos::FileKind::kText), AppendOutcome::kAppended);
  EXPECT_EQ(dosfs_->append_committed("C:\\FILES\\MAIL.CV", "c\n", dos::FileKind::kText), AppendOutcome::kAppended);
  EXPECT_EQ(slurp(c_ / "FILES" / "MAIL.CV"), "a\r\nb\r\nc\r\n");
  // The newline is written unchanged in binary mode, so the host file holds three bytes.
  EXPECT_EQ(dosfs_->append_committed("D:\\B.DAT", "x\ny", dos::FileKind::kBinary), AppendOutcome::kAppended);
  EXPECT_EQ(slurp(d_ / "B.DAT"), "x\ny");
  // Not a file, or outside the drive: nothing is opened.
  for (const char* path : {"C:\\FILES", "C:\\NOWHERE\\X.CV", "C:\\..\\outside\\X.CV", "C:\\"}) {
    // In the third path the .. stops at the root, so it means C:\OUTSIDE\X.CV, whose directory
    // does not exist on the drive. The sibling directory on the host is not reached.
    EXPECT_EQ(dosfs_->append_committed(path, "x\n", dos::FileKind::kText), AppendOutcome::kNotOpened) << path;
  }
  fs::permissions(c_ / "FILES" / "MAIL.CV", fs::perms::owner_read);
  EXPECT_EQ(dosfs_->append_committed("C:\\FILES\\MAIL.CV", "d\n", dos::FileKind::kText), AppendOutcome::kNotOpened);
  // The refused append must leave the earlier lines byte for byte.
  EXPECT_EQ(slurp(c_ / "FILES" / "MAIL.CV"), "a\r\nb\r\nc\r\n");
}

TEST_F(DosFs, CommitPutsTheBytesOnDiskWhileTheFileStaysOpen) {
  auto f = dosfs_->open("C:\\FILES\\LOG.TMP", dos::OpenMode::kAppend, dos::FileKind::kText);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->write("entry\n"));
  // This read goes straight to the host, so it sees only what has left the stream's buffer.
  EXPECT_EQ(slurp(c_ / "FILES" / "LOG.TMP"), "");  // still buffered
  EXPECT_TRUE(f->commit());
  EXPECT_EQ(slurp(c_ / "FILES" / "LOG.TMP"), "entry\r\n");
  // The handle is still open here. Seven is the five letters plus the CR LF written for the
  // newline.
  EXPECT_EQ(dosfs_->file_size("C:\\FILES\\LOG.TMP"), 7);
  f->write("more\n");
  EXPECT_TRUE(f->commit());
  EXPECT_EQ(slurp(c_ / "FILES" / "LOG.TMP"), "entry\r\nmore\r\n");
  f->close();
  // After close the handle stays usable as an object, but commit and write report failure and
  // get_byte returns the same -1 as at the end of a file.
  EXPECT_FALSE(f->commit());
  EXPECT_FALSE(f->write("late"));
  EXPECT_EQ(f->get_byte(), -1);
}

TEST_F(DosFs, CreatedNamesAreUpperCase) {
  auto f = dosfs_->open("c:\\files\\new.txt", dos::OpenMode::kWrite, dos::FileKind::kText);
  ASSERT_NE(f, nullptr);
  f->close();
  EXPECT_TRUE(fs::is_regular_file(c_ / "FILES" / "NEW.TXT"));
  EXPECT_TRUE(dosfs_->make_dir("c:\\files\\newdir"));
  EXPECT_TRUE(fs::is_directory(c_ / "FILES" / "NEWDIR"));
  // make_dir refuses any name already taken, by a directory or by a file, and it does not create
  // missing parents. The root cannot be created either.
  EXPECT_FALSE(dosfs_->make_dir("C:\\FILES\\NEWDIR"));
  EXPECT_FALSE(dosfs_->make_dir("C:\\FILES\\NEW.TXT"));
  EXPECT_FALSE(dosfs_->make_dir("C:\\NOPE\\X"));
  EXPECT_FALSE(dosfs_->make_dir("C:\\"));
  EXPECT_EQ(dosfs_->open("C:\\NOPE\\X.TXT", dos::OpenMode::kWrite, dos::FileKind::kText), nullptr);
  EXPECT_EQ(dosfs_->open("C:\\FILES", dos::OpenMode::kRead, dos::FileKind::kText), nullptr);
  EXPECT_EQ(dosfs_->open("C:\\", dos::OpenMode::kWrite, dos::FileKind::kText), nullptr);
  EXPECT_EQ(dosfs_->open("C:\\NONE.TXT", dos::OpenMode::kRead, dos::FileKind::kText), nullptr);

  // No directory deeper than a current directory can be.
  std::string deep = "C:";
  // Each pass adds nine characters to the two of the drive, and each parent must exist before the
  // next level can be made. After six passes the length is 2 + 6 * 9 = 56, and a seventh would
  // give 65, over the limit.
  while (deep.size() + 9 <= dos::kMaxDirPath) {
    deep += "\\DIRECTRY";
    ASSERT_TRUE(dosfs_->make_dir(deep)) << deep;
  }
  ASSERT_EQ(deep.size(), 56u);
  EXPECT_TRUE(dosfs_->change_dir(deep));
  // A backslash and seven characters make 56 + 8 = 64, one too many; with six the path has exactly
  // 63 and is accepted, and the directory can still be made current.
  EXPECT_FALSE(dosfs_->make_dir(deep + "\\1234567"));  // 64 characters
  EXPECT_TRUE(dosfs_->make_dir(deep + "\\123456"));    // 63
  EXPECT_TRUE(dosfs_->change_dir("123456"));
  EXPECT_EQ(dosfs_->current_dir().size(), dos::kMaxDirPath);
}

TEST_F(DosFs, RenameAndDelete) {
  put(c_ / "FILES" / "a.txt", "a");
  put(c_ / "FILES" / "B.TXT", "b");
  put(c_ / "FILES" / "RO.TXT", "r");
  fs::permissions(c_ / "FILES" / "RO.TXT", fs::perms::owner_read);
  ASSERT_TRUE(dosfs_->change_dir("C:\\FILES"));

  // Unlike replace, rename does not overwrite. The existing name is found although it was typed in
  // lower case.
  EXPECT_FALSE(dosfs_->rename("A.TXT", "b.txt"));  // the new name exists
  // The new name may lie in another directory of the same drive, and the entry is created there in
  // upper case.
  EXPECT_TRUE(dosfs_->rename("A.TXT", "new\\c.txt"));
  EXPECT_EQ(slurp(c_ / "FILES" / "NEW" / "C.TXT"), "a");
  EXPECT_FALSE(fs::exists(c_ / "FILES" / "a.txt"));
  EXPECT_FALSE(dosfs_->rename("A.TXT", "D.TXT"));  // gone
  EXPECT_FALSE(dosfs_->rename("B.TXT", "D:\\B.TXT"));  // another drive
  EXPECT_FALSE(dosfs_->rename("B.TXT", "NOPE\\B.TXT"));
  // A directory can be renamed with its contents, so C.TXT is then reached through the new name.
  EXPECT_TRUE(dosfs_->rename("NEW", "OLD"));
  EXPECT_EQ(read_all("OLD\\C.TXT", dos::FileKind::kBinary), "a");

  EXPECT_TRUE(dosfs_->remove("b.txt"));
  EXPECT_FALSE(fs::exists(c_ / "FILES" / "B.TXT"));
  EXPECT_FALSE(dosfs_->remove("B.TXT"));
  EXPECT_FALSE(dosfs_->remove("RO.TXT"));  // read-only, as in DOS
  // Opening for writing would empty the file, so the read-only check has to come first; the next
  // line shows the contents intact.
  EXPECT_EQ(dosfs_->open("RO.TXT", dos::OpenMode::kWrite, dos::FileKind::kText), nullptr);
  EXPECT_EQ(read_all("RO.TXT", dos::FileKind::kBinary), "r");
  // remove takes files only. A directory and the root are refused, and the directory is still
  // there afterwards.
  EXPECT_FALSE(dosfs_->remove("OLD"));
  EXPECT_FALSE(dosfs_->remove("C:\\"));
  EXPECT_TRUE(fs::exists(c_ / "FILES" / "OLD"));
}

// One check of the typed name has to cover every entry point, so each bad name goes through all of
// them. The zero byte is built with an explicit length, as it would otherwise cut the string to
// "A". The last name is 3 + 130 = 133 characters long, over the limit for typed paths.
TEST_F(DosFs, MalformedNamesAreRefusedEverywhere) {
  const std::string bad[] = {std::string("A\0B", 3), "A\nB", "A\x7F", "A<B", "A|B", "A B",
                             "C:\\" + std::string(130, 'X')};
  for (const std::string& p : bad) {
    EXPECT_FALSE(dosfs_->change_dir(p));
    EXPECT_FALSE(dosfs_->make_dir(p));
    EXPECT_EQ(dosfs_->open(p, dos::OpenMode::kWrite, dos::FileKind::kBinary), nullptr);
    EXPECT_EQ(dosfs_->file_size(p), -1);
    EXPECT_EQ(dosfs_->host_path(p), std::nullopt);
    EXPECT_TRUE(find(p, 0xFF).empty());
  }
  // The count on the host shows that no refused make_dir or open left a shortened or altered entry
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(c_), {}), 1);  // only FILES
}

}  // namespace

TEST_F(DosFs, AnEntryKeepsItsNameWhenASiblingAppears) {
  // A host file system without birth times orders by name alone, and the
  // shift this guards against cannot be shown there.
  struct statx stx;
  // The call can succeed without supplying a birth time, so the mask has to be checked as well as
  // the return value.
  if (statx(AT_FDCWD, c_.c_str(), 0, STATX_BTIME, &stx) != 0 || (stx.stx_mask & STATX_BTIME) == 0) {
    GTEST_SKIP() << "no birth times on this file system";
  }
  fs::create_directories(c_ / "vault");
  fs::create_directories(c_ / "secret stuff");
  put(c_ / "vault" / "v.txt", "vault");
  put(c_ / "secret stuff" / "s.txt", "secret");
  // The host paths are taken before the siblings exist and compared again later. The ASSERT
  // matters: if both lookups failed before and after, the comparisons would pass without proving
  // anything.
  const auto vault = dosfs_->host_path("C:\\VAULT");
  const auto secret = dosfs_->host_path("C:\\SECRET~1");
  ASSERT_TRUE(vault && secret);

  // Newer siblings that would sort first by name take the next names.
  fs::create_directories(c_ / "VAULT");
  // In byte order "VAULT" comes before "vault" and "secret aaa" before "secret stuff". Ordering by
  // name alone would hand the plain name and ~1 to the newcomers, and a stored DOS path would
  // suddenly lead to another directory.
  fs::create_directories(c_ / "secret aaa");
  EXPECT_EQ(dosfs_->host_path("C:\\VAULT"), vault);
  EXPECT_EQ(dosfs_->host_path("C:\\SECRET~1"), secret);
  EXPECT_EQ(dosfs_->host_path("C:\\VAULT~1"), fs::canonical(c_ / "VAULT").string());
  EXPECT_EQ(dosfs_->host_path("C:\\SECRET~2"), fs::canonical(c_ / "secret aaa").string());
}

TEST_F(DosFs, AStagingDirectoryGivesUpOnePlainFileAndLeavesNothing) {
  // The log's scratch file shares the private directory and outlives it all.
  ASSERT_NE(dosfs_->open_private("C:\\FILES", "KEEP", dos::OpenMode::kWrite, dos::FileKind::kBinary), nullptr);
  auto staging = dosfs_->make_staging_dir("C:\\FILES");
  ASSERT_TRUE(staging);
  EXPECT_EQ(fs::path(*staging).parent_path(), fs::canonical(c_ / "FILES") / ".corvalen");
  const fs::path s = *staging;
  put(s / "new.txt", "new");
  put(s / "old.txt", "old");
  // The file gets execute and set-user-ID bits so the test can see that they do not survive the
  // move into the drive.
  fs::permissions(s / "new.txt", fs::perms::owner_all | fs::perms::set_uid);
  fs::create_symlink(out_ / "secret.txt", s / "link");
  fs::create_directories(s / "sub");
  // The link sits one level down, so a recursive cleanup that followed links would delete files
  // outside the drive.
  fs::create_directory_symlink(out_, s / "sub" / "out");
  EXPECT_EQ(find("C:\\FILES\\*.*", dos::kDirectory | dos::kHidden), (std::vector<std::string>{".", "..", "NEW"}));

  std::vector<std::pair<std::string, bool>> listed;
  // Links and directories are listed too, but marked as not regular, so a caller can tell that
  // they cannot be adopted. A link counts as itself here, not as the regular file it points to.
  for (const auto& e : dosfs_->list_staging(*staging)) listed.emplace_back(e.name, e.regular);
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, bool>>{
                        {"link", false}, {"new.txt", true}, {"old.txt", true}, {"sub", false}}));

  put(c_ / "FILES" / "OLD.TXT", "there");
  EXPECT_FALSE(dosfs_->adopt_staged(*staging, "old.txt", "C:\\FILES\\OLD.TXT")) << "no file is replaced";
  EXPECT_FALSE(dosfs_->adopt_staged(*staging, "link", "C:\\FILES\\LINK"));
  // The staged name must be a plain entry of the staging directory. This one would climb out of it
  // and pick up a directory of the drive.
  EXPECT_FALSE(dosfs_->adopt_staged(*staging, "../../NEW", "C:\\FILES\\X"));
  EXPECT_TRUE(dosfs_->adopt_staged(*staging, "new.txt", "C:\\FILES\\new.txt"));
  EXPECT_EQ(slurp(c_ / "FILES" / "NEW.TXT"), "new");
  // The mode is checked on the host, since the DOS attributes have no place for these bits.
  EXPECT_EQ(fs::status(c_ / "FILES" / "NEW.TXT").permissions() & (fs::perms::owner_exec | fs::perms::set_uid),
            fs::perms::none);
  EXPECT_EQ(slurp(c_ / "FILES" / "OLD.TXT"), "there");

  // Only a staging directory is ever emptied.
  EXPECT_FALSE(dosfs_->remove_staging_dir(c_.string()));
  EXPECT_FALSE(dosfs_->remove_staging_dir((c_ / "FILES" / ".corvalen").string()));
  EXPECT_TRUE(dosfs_->remove_staging_dir(*staging));
  EXPECT_FALSE(fs::exists(s));
  // The links were removed as links; their target is untouched.
  EXPECT_EQ(slurp(out_ / "secret.txt"), "secret");
  EXPECT_TRUE(dosfs_->private_exists("C:\\FILES", "KEEP"));
  // With KEEP gone nothing else lives in the private directory, which sets up the last case.
  ASSERT_TRUE(dosfs_->remove_private("C:\\FILES", "KEEP"));

  // Once empty, the private directory goes with the last staging directory.
  staging = dosfs_->make_staging_dir("C:\\FILES");
  ASSERT_TRUE(staging);
  EXPECT_TRUE(dosfs_->remove_staging_dir(*staging));
  EXPECT_FALSE(fs::exists(c_ / "FILES" / ".corvalen"));
}

TEST_F(DosFs, TheHostsPrivateFilesAreNeitherListedNorNamed) {
  ASSERT_NE(dosfs_->open_private("C:\\", "CORVALEN.NEW", dos::OpenMode::kWrite, dos::FileKind::kBinary), nullptr);
  EXPECT_TRUE(fs::is_regular_file(c_ / ".corvalen" / "CORVALEN.NEW"));
  // Another spelling that starts with the same reserved word, in mixed case, must be hidden as
  // well.
  fs::create_directories(c_ / ".Corvalen-upload");
  EXPECT_EQ(find("*.*", dos::kDirectory | dos::kHidden), (std::vector<std::string>{"FILES"}));
  // The first two names are the aliases the hidden directories would get if they took part in the
  // numbering. Neither the aliases, nor a path through one, nor the host name itself may lead
  // there.
  for (const char* path : {"CORVAL~1", "CORVAL~2", "C:\\CORVAL~1\\CORVALEN.NEW", ".corvalen"}) {
    EXPECT_FALSE(dosfs_->change_dir(path)) << path;
    EXPECT_EQ(read_all(path, dos::FileKind::kBinary), "<missing>") << path;
  }
  EXPECT_TRUE(dosfs_->private_exists("C:\\", "CORVALEN.NEW"));

  // A DOS file moves in and back out under another name, replacing.
  put(c_ / "CORVALEN.TMP", "block");
  ASSERT_TRUE(dosfs_->move_to_private("C:\\CORVALEN.TMP", "C:\\", "CORVALEN.MRG"));
  EXPECT_FALSE(fs::exists(c_ / "CORVALEN.TMP"));
  put(c_ / "CORVALEN.LOG", "old");
  // The target exists and is replaced, so the log holds the moved block afterwards and nothing of
  // the old text.
  ASSERT_TRUE(dosfs_->move_from_private("C:\\", "CORVALEN.MRG", "C:\\CORVALEN.LOG"));
  EXPECT_EQ(slurp(c_ / "CORVALEN.LOG"), "block");
  EXPECT_TRUE(dosfs_->remove_private("C:\\", "CORVALEN.NEW"));
  EXPECT_FALSE(dosfs_->private_exists("C:\\", "CORVALEN.NEW"));
}
