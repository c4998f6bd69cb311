// Replacing a file in one step and syncing a directory: what the activity
// log's merge builds its crash safety on.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dos/dosfs.h"

namespace {

namespace stdfs = std::filesystem;

// Each test gets its own pair of host directories, c and d, mapped as drives C: and D:. Files are
// put and read back directly on the host, so the checks do not depend on the dos::Fs under test.
class DosFsReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (stdfs::temp_directory_path() / "dosfs-replace-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so the string must be writable and base_ can
    // be taken only afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    base_ = tmpl;
    stdfs::create_directories(base_ / "c" / "SUB");
    stdfs::create_directories(base_ / "d");
    fs_ = std::make_unique<dos::Fs>((base_ / "c").string());
    ASSERT_TRUE(fs_->map_drive('D', (base_ / "d").string(), nullptr));
  }
  // The error_code overload keeps a failed cleanup from throwing out of the fixture.
  void TearDown() override {
    std::error_code ec;
    stdfs::remove_all(base_, ec);
  }
  // The stream is a temporary, so the file is flushed and closed when the statement ends and the
  // next call sees all its bytes.
  void put(const std::string& name, const std::string& bytes) {
    std::ofstream(base_ / "c" / name, std::ios::binary) << bytes;
  }
  std::string slurp(const std::string& name) {
    std::ifstream in(base_ / "c" / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  stdfs::path base_;
  std::unique_ptr<dos::Fs> fs_;
};

}  // namespace

TEST_F(DosFsReplace, TakesTheNameOfAnExistingFileOrANewOne) {
  put("NEW.TXT", "new");
  put("corvalen.log", "old");
  EXPECT_TRUE(fs_->replace("C:\\NEW.TXT", "C:\\CORVALEN.LOG"));
  EXPECT_EQ(slurp("corvalen.log"), "new");  // the existing entry keeps its host name
  EXPECT_FALSE(stdfs::exists(base_ / "c" / "NEW.TXT"));

  put("a.txt", "a");
  // Both paths are relative and resolve from the root of C:, the starting directory. The target
  // does not exist yet, so it is created with its DOS name in upper case, as B.TXT.
  EXPECT_TRUE(fs_->replace("A.TXT", "SUB\\b.txt"));
  EXPECT_EQ(slurp("SUB/B.TXT"), "a");
}

TEST_F(DosFsReplace, RefusesWhatItCannotReplaceInOneStep) {
  put("A.TXT", "a");
  put("RO.TXT", "r");
  stdfs::permissions(base_ / "c" / "RO.TXT", stdfs::perms::owner_read);
  EXPECT_FALSE(fs_->replace("A.TXT", "SUB"));         // a directory
  EXPECT_FALSE(fs_->replace("SUB", "B.TXT"));         // a directory as the source
  EXPECT_FALSE(fs_->replace("A.TXT", "RO.TXT"));      // read-only, as DOS keeps it
  EXPECT_FALSE(fs_->replace("A.TXT", "D:\\A.TXT"));   // another drive
  EXPECT_FALSE(fs_->replace("MISSING.TXT", "A.TXT"));
  EXPECT_FALSE(fs_->replace("A.TXT", "C:\\"));
  // Six refusals in a row must leave both files as they were; a replace that deleted the target
  // before finding out it could not go on would show here.
  EXPECT_EQ(slurp("A.TXT"), "a");
  EXPECT_EQ(slurp("RO.TXT"), "r");
}

TEST_F(DosFsReplace, SyncsDirectoriesThatExist) {
  EXPECT_TRUE(fs_->sync_dir("C:\\"));
  EXPECT_TRUE(fs_->sync_dir("C:\\SUB"));
  EXPECT_TRUE(fs_->sync_dir("D:\\"));
  put("F.TXT", "f");
  EXPECT_FALSE(fs_->sync_dir("C:\\F.TXT"));
  EXPECT_FALSE(fs_->sync_dir("C:\\NONE"));
  EXPECT_FALSE(fs_->sync_dir("E:\\"));

  using Scope = dos::Fs::SyncScope;
  EXPECT_TRUE(fs_->sync_dir("C:\\SUB", Scope::kDos));
  // Asking to sync does not create the private directory. Opening a private file for writing does,
  // which is why the same call succeeds after the open below.
  EXPECT_FALSE(fs_->sync_dir("C:\\SUB", Scope::kPrivate));  // no private directory yet
  ASSERT_NE(fs_->open_private("C:\\SUB", "X", dos::OpenMode::kWrite, dos::FileKind::kBinary), nullptr);
  EXPECT_TRUE(fs_->sync_dir("C:\\SUB", Scope::kPrivate));
  EXPECT_FALSE(fs_->sync_dir("C:\\NONE", Scope::kPrivate));
}

TEST_F(DosFsReplace, APrivateFileWithASecondNameIsKnownUnderEitherName) {
  ASSERT_NE(fs_->open_private("C:\\", "A", dos::OpenMode::kWrite, dos::FileKind::kBinary), nullptr);
  // The link gives the same file a second name. B stays behind as a witness, so that after A has
  // moved out private_is can tell whether a DOS name still leads to that very file.
  EXPECT_TRUE(fs_->link_private("C:\\", "A", "B"));
  EXPECT_FALSE(fs_->link_private("C:\\", "A", "B"));        // the name is taken
  EXPECT_FALSE(fs_->link_private("C:\\", "MISSING", "C"));
  EXPECT_FALSE(fs_->link_private("C:\\", "A", "../OUT"));   // one plain name only
  EXPECT_FALSE(fs_->link_private("C:\\SUB", "A", "B"));     // no private directory there

  // The file moves out under a read-only DOS name only when asked to.
  put("TMP.TXT", "block");
  stdfs::permissions(base_ / "c" / "TMP.TXT", stdfs::perms::owner_read);
  EXPECT_FALSE(fs_->can_replace("C:\\TMP.TXT"));
  // The refused move must leave A in place, since the forced move below still needs it.
  EXPECT_FALSE(fs_->move_from_private("C:\\", "A", "C:\\TMP.TXT"));
  EXPECT_FALSE(fs_->private_is("C:\\", "B", "C:\\TMP.TXT"));
  EXPECT_TRUE(fs_->move_from_private("C:\\", "A", "C:\\TMP.TXT", true));
  EXPECT_TRUE(fs_->private_is("C:\\", "B", "C:\\TMP.TXT"));
  EXPECT_FALSE(fs_->private_exists("C:\\", "A"));

  // A rename keeps the file, a copy of its bytes is another file.
  EXPECT_TRUE(fs_->can_replace("C:\\LOG.TXT"));
  EXPECT_TRUE(fs_->replace("C:\\TMP.TXT", "C:\\LOG.TXT"));
  EXPECT_TRUE(fs_->private_is("C:\\", "B", "C:\\LOG.TXT"));
  EXPECT_FALSE(fs_->private_is("C:\\", "B", "C:\\TMP.TXT"));
  // Nothing was ever written to A, so the log and its copy are both empty. Their bytes are equal,
  // and only the identity of the file can tell them apart.
  put("COPY.TXT", slurp("LOG.TXT"));
  EXPECT_FALSE(fs_->private_is("C:\\", "B", "C:\\COPY.TXT"));
  EXPECT_FALSE(fs_->private_is("C:\\", "B", "C:\\SUB"));
  EXPECT_FALSE(fs_->can_replace("C:\\SUB"));
}

// While the hold lives, each lookup must reflect the change just made through fs_. A size of -1
// means that the name is gone, 0 that an empty file is there.
TEST_F(DosFsReplace, AHeldListingFollowsEveryChangeMadeThroughIt) {
  const dos::Fs::ListingHold hold(*fs_);
  // This write goes past fs_, so it comes before the first lookup; from then on the changes all go
  // through fs_.
  put("A.TXT", "a");
  EXPECT_EQ(fs_->file_size("C:\\A.TXT"), 1);
  EXPECT_TRUE(fs_->rename("C:\\A.TXT", "C:\\B.TXT"));
  EXPECT_EQ(fs_->file_size("C:\\A.TXT"), -1);
  EXPECT_EQ(fs_->file_size("C:\\B.TXT"), 1);
  EXPECT_TRUE(fs_->replace("C:\\B.TXT", "C:\\C.TXT"));
  EXPECT_EQ(fs_->file_size("C:\\B.TXT"), -1);
  // The returned handle is dropped at the end of the statement, so an empty file remains for the
  // size check.
  ASSERT_NE(fs_->open("C:\\D.TXT", dos::OpenMode::kWrite, dos::FileKind::kBinary), nullptr);
  EXPECT_EQ(fs_->file_size("C:\\D.TXT"), 0);
  EXPECT_TRUE(fs_->remove("C:\\C.TXT"));
  EXPECT_EQ(fs_->file_size("C:\\C.TXT"), -1);
  ASSERT_NE(fs_->open_private("C:\\", "P", dos::OpenMode::kWrite, dos::FileKind::kBinary), nullptr);
  EXPECT_TRUE(fs_->move_from_private("C:\\", "P", "C:\\E.TXT"));
  EXPECT_EQ(fs_->file_size("C:\\E.TXT"), 0);
  EXPECT_TRUE(fs_->move_to_private("C:\\E.TXT", "C:\\", "Q"));
  EXPECT_EQ(fs_->file_size("C:\\E.TXT"), -1);
}
