#include "dos/name_index.h"
#include "dos/dos_names.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::int64_t wall_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool same(const dos::HostEntry& a, const dos::HostEntry& b) {
  return a.host_name == b.host_name && a.target == b.target && a.link == b.link && a.dos.name == b.dos.name &&
         a.dos.attr == b.dos.attr && a.dos.size == b.dos.size && a.dos.mtime == b.dos.mtime;
}

std::string show(const std::vector<dos::HostEntry>& entries) {
  std::string out;
  for (const dos::HostEntry& e : entries) out += e.dos.name + "=" + e.host_name + " ";
  return out;
}

// A drive with one directory of files, and a directory beside it for what
// links in it lead to.
class NameIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "nameindex-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = fs::canonical(tmpl).string();
    dir_ = root_ + "/files";
    fs::create_directories(dir_);
    fs::create_directories(root_ + "/elsewhere");
  }
  void TearDown() override { fs::remove_all(root_); }

  void put(const std::string& name, const std::string& bytes = "x") {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  // Two changes within one tick of the file system's clock may leave the
  // directory's times as they were, which is what the settle rule is for;
  // here every change gets times of its own, so that an index that is
  // always taken for settled shows each one.
  void restamp() {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = 1000000000 + ++stamps_;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, dir_.c_str(), times, 0), 0);
  }

  // Every name the full listing gives, and names it does not, looked up
  // through the index; and the index's listings against it.
  void expect_as_listed(dos::NameIndex& index, const std::string& step) {
    const dos::DirScan scan = dos::scan_dir(dir_, root_);
    for (const dos::HostEntry& e : scan.entries) {
      const std::optional<dos::HostEntry> found = index.find(dir_, root_, e.dos.name);
      EXPECT_TRUE(found && same(*found, e)) << step << ": " << e.dos.name << " is " << e.host_name << ", index has "
                                            << (found ? found->host_name : "nothing");
    }
    for (const char* absent : {"NOSUCH.TXT", "LONGFI~9.TXT", "A", "ZZZZZZZZ.ZZZ"}) {
      bool listed = false;
      for (const dos::HostEntry& e : scan.entries) listed = listed || e.dos.name == absent;
      if (!listed) {
        EXPECT_FALSE(index.find(dir_, root_, absent).has_value()) << step << ": " << absent;
      }
    }
    for (const char* pattern : {"*.*", "LONGFI~?.TXT", "*."}) {
      std::vector<dos::HostEntry> want;
      for (const dos::HostEntry& e : scan.entries) {
        if (dos::wildcard_match(pattern, e.dos.name)) want.push_back(e);
      }
      const std::vector<dos::HostEntry> got = index.matching(dir_, root_, pattern);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end(), same))
          << step << ": " << pattern << "\n  index:   " << show(got) << "\n  listing: " << show(want);
    }
  }

  static dos::NameIndexOptions always_settled(std::size_t max_dirs = 8) {
    dos::NameIndexOptions o;
    o.max_dirs = max_dirs;
    o.now_ns = [] { return wall_ns() + 3600LL * 1000000000; };
    return o;
  }

  std::string root_, dir_;
  int stamps_ = 0;
};

TEST_F(NameIndexTest, NamesStayThoseOfTheFullListingAsTheDirectoryChanges) {
  dos::NameIndex index(always_settled());
  const std::string target = root_ + "/files/../elsewhere/linked.txt";
  std::ofstream(root_ + "/elsewhere/linked.txt") << "linked";

  struct Step {
    const char* what;
    std::function<void()> change;
    bool moves_the_directory;
  };
  const Step steps[] = {
      {"first files", [&] {
         put("README.TXT");
         put("longfilename1.txt", "one");
         put("longfilename2.txt", "two");
         put("Long File Name.txt", "three");
         put("readme.txt", "lower");
         put("noext");
       }, true},
      {"a file added", [&] { put("another long name.doc"); }, true},
      {"a file removed", [&] { fs::remove(dir_ + "/noext"); }, true},
      // The oldest of an alias group goes: every younger one moves up.
      {"the first alias removed", [&] { fs::remove(dir_ + "/longfilename1.txt"); }, true},
      {"a file renamed", [&] { fs::rename(dir_ + "/longfilename2.txt", dir_ + "/longfilename0.txt"); }, true},
      {"a long name renamed to an 8.3 name", [&] { fs::rename(dir_ + "/Long File Name.txt", dir_ + "/SHORT.TXT"); },
       true},
      // The upper-case name goes, the lower-case one takes the 8.3 name.
      {"a case twin removed", [&] { fs::remove(dir_ + "/README.TXT"); }, true},
      {"a link added, oldest of its aliases", [&] {
         fs::create_symlink(target, dir_ + "/longfilename-link.txt");
         put("longfilename-after.txt");
       }, true},
      {"a directory made", [&] { fs::create_directory(dir_ + "/Sub Directory"); }, true},
  };
  for (const Step& s : steps) {
    s.change();
    if (s.moves_the_directory) restamp();
    expect_as_listed(index, s.what);
    expect_as_listed(index, std::string(s.what) + ", unchanged");
  }

  // What a link leads to changes while its directory stays as it was: the
  // link stops counting and its younger alias sibling moves up, then back.
  fs::remove(root_ + "/elsewhere/linked.txt");
  expect_as_listed(index, "the link's target removed");
  std::ofstream(root_ + "/elsewhere/linked.txt") << "back";
  expect_as_listed(index, "the link's target back");
  fs::remove(root_ + "/elsewhere/linked.txt");
  fs::create_directory(root_ + "/elsewhere/linked.txt");
  expect_as_listed(index, "the link's target a directory");

  // Another directory in its place, given the very times the first had.
  const std::optional<dos::DirStamp> first = dos::read_stamp(dir_);
  ASSERT_TRUE(first.has_value());
  fs::rename(dir_, root_ + "/files.old");
  fs::create_directory(dir_);
  put("longfilename9.txt");
  put("README.TXT");
  struct timespec times[2] = {{first->mtime_ns / 1000000000, first->mtime_ns % 1000000000},
                              {first->mtime_ns / 1000000000, first->mtime_ns % 1000000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir_.c_str(), times, 0), 0);
  expect_as_listed(index, "another directory in its place");
}

TEST_F(NameIndexTest, AnEntryKeepsItsNameWhenASiblingAppears) {
  struct statx stx;
  if (statx(AT_FDCWD, dir_.c_str(), 0, STATX_BTIME, &stx) != 0 || (stx.stx_mask & STATX_BTIME) == 0) {
    GTEST_SKIP() << "no birth times on this file system";
  }
  dos::NameIndex index(always_settled());
  fs::create_directory(dir_ + "/vault");
  fs::create_directory(dir_ + "/secret stuff");
  ASSERT_EQ(statx(AT_FDCWD, (dir_ + "/secret stuff").c_str(), 0, STATX_BTIME, &stx), 0);
  restamp();
  ASSERT_EQ(index.find(dir_, root_, "VAULT")->host_name, "vault");
  ASSERT_EQ(index.find(dir_, root_, "SECRET~1")->host_name, "secret stuff");
  // Born in one tick, the new siblings would be as old as these, and the
  // host names would order them: wait for the clock of birth times to move.
  for (;;) {
    put("probe");
    struct statx probe;
    ASSERT_EQ(statx(AT_FDCWD, (dir_ + "/probe").c_str(), 0, STATX_BTIME, &probe), 0);
    fs::remove(dir_ + "/probe");
    if (probe.stx_btime.tv_sec != stx.stx_btime.tv_sec || probe.stx_btime.tv_nsec != stx.stx_btime.tv_nsec) break;
  }
  // Newer siblings that would sort first by name take the next names.
  fs::create_directory(dir_ + "/VAULT");
  fs::create_directory(dir_ + "/secret aaa");
  restamp();
  EXPECT_EQ(index.find(dir_, root_, "VAULT")->host_name, "vault");
  EXPECT_EQ(index.find(dir_, root_, "SECRET~1")->host_name, "secret stuff");
  EXPECT_EQ(index.find(dir_, root_, "VAULT~1")->host_name, "VAULT");
  EXPECT_EQ(index.find(dir_, root_, "SECRET~2")->host_name, "secret aaa");
  expect_as_listed(index, "siblings added");
}

TEST_F(NameIndexTest, AnUnchangedSettledDirectoryIsListedOnce) {
  for (int i = 0; i < 50; ++i) put("file" + std::to_string(i) + ".txt");
  restamp();
  dos::NameIndex index(always_settled());
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(index.find(dir_, root_, "FILE7.TXT").has_value());
  EXPECT_FALSE(index.find(dir_, root_, "FILE99.TXT").has_value());
  EXPECT_EQ(index.matching(dir_, root_, "FILE4?.TXT").size(), 11u);  // FILE4.TXT too
  EXPECT_EQ(index.listings(), 1u);
  put("file99.txt");
  restamp();
  EXPECT_TRUE(index.find(dir_, root_, "FILE99.TXT").has_value());
  EXPECT_EQ(index.listings(), 2u);
}

TEST_F(NameIndexTest, AListingMadeTooSoonAfterAChangeIsMadeAgain) {
  put("a.txt");
  // The change time is now: within the settle time, the directory's times
  // cannot show a change in the same tick, so every lookup lists again.
  dos::NameIndexOptions soon;
  soon.now_ns = [] { return wall_ns(); };
  dos::NameIndex index(soon);
  ASSERT_TRUE(index.find(dir_, root_, "A.TXT").has_value());
  put("b.txt");  // likely in the same tick
  EXPECT_TRUE(index.find(dir_, root_, "B.TXT").has_value());
  EXPECT_TRUE(index.find(dir_, root_, "B.TXT").has_value());
  EXPECT_EQ(index.listings(), 3u);

  // The same directory seen well after its change is kept.
  dos::NameIndexOptions later = soon;
  later.now_ns = [] { return wall_ns() + 10LL * 1000000000; };
  dos::NameIndex kept(later);
  ASSERT_TRUE(kept.find(dir_, root_, "A.TXT").has_value());
  ASSERT_TRUE(kept.find(dir_, root_, "B.TXT").has_value());
  EXPECT_EQ(kept.listings(), 1u);
}

TEST_F(NameIndexTest, ADirectoryThatCouldNotBeReadIsNotKept) {
  put("a.txt");
  restamp();
  dos::NameIndex index(always_settled());
  // No descriptor left to list it with, for a moment.
  struct rlimit was;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
  struct rlimit few = was;
  few.rlim_cur = std::min<rlim_t>(was.rlim_cur, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  std::vector<int> taken;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  const bool found_then = index.find(dir_, root_, "A.TXT").has_value();
  for (int fd : taken) ::close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &was), 0);
  EXPECT_FALSE(found_then);
  EXPECT_TRUE(index.find(dir_, root_, "A.TXT").has_value());
}

TEST(NameIndexStamp, SettledOnlyWellAfterTheLastChange) {
  constexpr std::int64_t kSettle = 3'000'000'000;
  struct Case {
    std::int64_t mtime, ctime, listed_at;
    bool settled;
  };
  const Case cases[] = {
      {0, 0, kSettle, true},
      {0, 0, kSettle - 1, false},
      {0, 5'000'000'000, 7'000'000'000, false},  // the change time counts too
      {5'000'000'000, 0, 7'000'000'000, false},  // and so does a later modification time
      {0, 10'000'000'000, 9'000'000'000, false},  // a change after the clock read
      {1'000'000'000, 2'000'000'000, 5'000'000'000, true},
  };
  for (const Case& c : cases) {
    dos::DirStamp s;
    s.mtime_ns = c.mtime;
    s.ctime_ns = c.ctime;
    EXPECT_EQ(dos::stamp_settled(s, c.listed_at, kSettle), c.settled) << c.mtime << " " << c.ctime << " " << c.listed_at;
  }
}

TEST_F(NameIndexTest, OnlySoManyDirectoriesAreKeptTheLeastUsedGoingFirst) {
  std::vector<std::string> dirs;
  for (const char* d : {"a", "b", "c"}) {
    dirs.push_back(root_ + "/" + d);
    fs::create_directory(dirs.back());
    std::ofstream(dirs.back() + "/x.txt") << "x";
  }
  dos::NameIndex index(always_settled(2));
  auto look = [&](int i) { return index.find(dirs[static_cast<std::size_t>(i)], root_, "X.TXT").has_value(); };
  ASSERT_TRUE(look(0) && look(1) && look(0));
  EXPECT_EQ(index.listings(), 2u);
  ASSERT_TRUE(look(2));  // b goes
  EXPECT_EQ(index.indexed_dirs(), 2u);
  ASSERT_TRUE(look(0));
  EXPECT_EQ(index.listings(), 3u);
  ASSERT_TRUE(look(1));
  EXPECT_EQ(index.listings(), 4u);

  // And only so many entries in all: a large directory pushes out the
  // least used, and one larger than them all is not kept.
  for (int i = 0; i < 3; ++i) std::ofstream(dirs[0] + "/more" + std::to_string(i)) << "m";
  for (int i = 0; i < 9; ++i) std::ofstream(dirs[2] + "/more" + std::to_string(i)) << "m";
  dos::NameIndexOptions few = always_settled();
  few.max_entries = 5;
  dos::NameIndex small(few);
  auto look_small = [&](int i) { return small.find(dirs[static_cast<std::size_t>(i)], root_, "X.TXT").has_value(); };
  ASSERT_TRUE(look_small(1) && look_small(0));  // 1 entry, then 4: both kept
  EXPECT_EQ(small.indexed_entries(), 5u);
  ASSERT_TRUE(look_small(1) && look_small(0));
  EXPECT_EQ(small.listings(), 2u);
  ASSERT_TRUE(look_small(2) && look_small(2));  // 10 entries: never kept
  EXPECT_EQ(small.listings(), 4u);
  EXPECT_EQ(small.indexed_entries(), 5u);
}

}  // namespace
