// The access rules judge where a path really leads: a directory reached
// through a link, by a name that moved, or a file linked in from elsewhere
// is judged as the directory it lies in.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/pinned_dirs.h"
#include "services/file_commands.h"
#include "services/transfers.h"
#include "sim/sim_session.h"
#include "state/host_state.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

const char kRules[] = "ACCESS:C:\\VAULT,10\nACCESS:C:\\FILES\\PRIVATE,10\n";

// C: holds a protected host directory "vault", a protected FILES\PRIVATE,
// an open FILES, and links into all of them; the caller stands in C:\.
struct Linked {
  explicit Linked(int level)
      : host(sim_config("USER:JOHN SMITH SECRET " + std::to_string(level) + "\n", "CHDIR:0\nSYSOP:10\n" + std::string(kRules))) {
    fs::create_directories(host.root / "vault");
    fs::create_directories(host.root / "FILES" / "PRIVATE");
    put("vault/v.txt", "VAULT TEXT");
    put("FILES/PRIVATE/p.txt", "PRIVATE TEXT");
    put("FILES/OPEN.TXT", "OPEN TEXT");
    fs::create_directory_symlink("vault", host.root / "PRIVLINK");
    fs::create_directory_symlink(".", host.root / "ROOTLINK");
    fs::create_symlink("vault/v.txt", host.root / "SECLINK.TXT");
    fs::create_symlink("FILES/OPEN.TXT", host.root / "OPENLINK.TXT");
    // As when the configuration is read with these directories in place.
    pin_configured_dirs(host.hs);
    host.answer();
    host.hs.session.current_user = 0;
    host.hs.session.expert_mode = 1;
  }
  void put(const std::string& rel, const std::string& bytes) { std::ofstream(host.root / rel) << bytes; }
  std::string run(const std::string& line, void (*command)(HostState&)) {
    EXPECT_TRUE(host.hs.response.assign(line));
    std::size_t from = host.mark();
    command(host.hs);
    return host.received_from(from);
  }
  SimSession host;
};

const char kRefused[] = "Insufficient security or path not found";

}  // namespace

TEST(AccessByLocation, LinksLeadNowhereARuleForbids) {
  for (int level : {0, 5}) {
    SCOPED_TRACE(level);
    Linked area(level);
    for (const char* path : {"PRIVLINK", "ROOTLINK\\FILES\\PRIVATE", "ROOTLINK\\VAULT", "C:\\PRIVLINK"}) {
      EXPECT_THAT(area.run(std::string("C ") + path, change_directory), HasSubstr(kRefused)) << path;
      EXPECT_EQ(area.host.files.current_dir(), "C:\\") << path;
    }
    const std::string typed = area.run("T SECLINK.TXT", type_file);
    EXPECT_THAT(typed, HasSubstr("ERROR!! SECLINK.TXT not found!!"));
    EXPECT_THAT(typed, Not(HasSubstr("VAULT TEXT")));
    EXPECT_THAT(area.run("D SECLINK.TXT", download_file), HasSubstr("File not found!"));

    // Links to what the caller may see work as before.
    EXPECT_THAT(area.run("T OPENLINK.TXT", type_file), HasSubstr("OPEN TEXT"));
    EXPECT_THAT(area.run("C ROOTLINK\\FILES", change_directory), HasSubstr("Directory change successful"));
  }
}

TEST(AccessByLocation, TheOperatorStillReachesEverything) {
  Linked area(10);
  EXPECT_THAT(area.run("T SECLINK.TXT", type_file), HasSubstr("VAULT TEXT"));
  EXPECT_THAT(area.run("C PRIVLINK", change_directory), HasSubstr("Directory change successful"));
}

TEST(AccessByLocation, ARuleKeepsItsDirectoryWhenASiblingTakesItsSpelling) {
  Linked area(0);
  // A new upper-case VAULT beside the protected host directory "vault".
  fs::create_directories(area.host.root / "VAULT");
  for (const char* path : {"VAULT", "VAULT~1"}) {
    area.run(std::string("C ") + path, change_directory);
    EXPECT_THAT(area.run("T V.TXT", type_file), Not(HasSubstr("VAULT TEXT"))) << path;
    area.run("C C:\\", change_directory);
  }
}
