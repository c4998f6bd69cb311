/*
 * Pins the rules that turn host file names into DOS 8.3 names and match them against patterns. The
 * host names of one directory go through assign_dos_names as a group, because an alias depends on
 * its siblings. A typed name goes through normalize_component alone and may be refused, while
 * cut_83 shortens without refusing. The tests are tables of input and expected output and share no
 * state, so they can run in any order.
 */
#include "dos/dos_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The results stand in the order of the input, but the alias numbers follow the order of the host
// names: longfilename2.txt comes first in its case and still gets ~2.
TEST(DosNames, ValidNamesAreShownInUpperCaseOthersGetAliases) {
  struct Case {
    std::vector<std::string> host;
    std::vector<std::string> dos;
  };
  const Case cases[] = {
      {{"readme.txt", "A", "12345678.123"}, {"README.TXT", "A", "12345678.123"}},
      {{"longfilename.txt"}, {"LONGFI~1.TXT"}},
      {{"longfilename2.txt", "longfilename1.txt"}, {"LONGFI~2.TXT", "LONGFI~1.TXT"}},
      {{"archive.tar.gz", "my file.html", ".profile", "x.", "née.txt"},
       {"ARCHIV~1.GZ", "MYFILE~1.HTM", "PROFIL~1", "X~1", "N_E~1.TXT"}},
      // Differing only in case: the smaller host name keeps the 8.3 name.
      {{"files", "FILES", "Files"}, {"FILES~2", "FILES", "FILES~1"}},
      // An alias never takes a name a real entry has.
      {{"LONGNA~1.TXT", "longname.txts"}, {"LONGNA~1.TXT", "LONGNA~2.TXT"}},
      {{"a+b", "..."}, {"A_B~1", "_~1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::assign_dos_names(c.host), c.dos) << c.host[0];
}

TEST(DosNames, ManyAliasesOfOneBaseStayDistinct) {
  std::vector<std::string> host;
  for (int i = 0; i < 120; ++i) host.push_back("longfilename" + std::to_string(i) + ".txt");
  auto dos = dos::assign_dos_names(host);
  std::set<std::string> seen(dos.begin(), dos.end());
  EXPECT_EQ(seen.size(), host.size());
  // A longer number takes its room from the base, which stays at eight characters: LONGF plus ~10,
  // then LONG plus ~100.
  EXPECT_TRUE(seen.count("LONGF~10.TXT"));
  EXPECT_TRUE(seen.count("LONG~100.TXT"));
  // Twelve is eight for the base, one for the dot and three for the extension.
  for (const std::string& d : dos) EXPECT_LE(d.size(), 12u) << d;
}

// A part that is too long is cut, but a forbidden character, a second dot or an empty base gives
// nullopt. The flag lets * and ? through and nothing else: x|y is refused even with it set.
TEST(DosNames, TypedComponentsTakeTheDosForm) {
  struct Case {
    const char* typed;
    bool wildcards;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"readme.txt", false, "README.TXT"},
      {"verylongname.text", false, "VERYLONG.TEX"},
      {"..", false, ".."},
      {"a.b.c", false, std::nullopt},
      {".txt", false, std::nullopt},
      {"a b", false, std::nullopt},
      {"a*.txt", false, std::nullopt},
      {"a*.t?t", true, "A*.T?T"},
      {"x|y", true, std::nullopt},
      {"con", false, "CON"},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::normalize_component(c.typed, c.wildcards), c.out) << c.typed;
}

// The cut checks no character: the upload cuts backup names that no file
// could have, to see whether they would meet the file they keep.
TEST(DosNames, TheCutKeepsEightAndThree) {
  const std::pair<const char*, const char*> cases[] = {
      {"verylongname.text", "VERYLONG.TEX"}, {"name.", "NAME"}, {"a.b.c", "A.B.C"},
      {"a b.x+y", "A B.X+Y"},                {".bak", ".BAK"},  {"eightchr", "EIGHTCHR"},
  };
  for (const auto& [name, cut] : cases) EXPECT_EQ(dos::cut_83(name), cut) << name;
}

// Base and extension are matched apart, so *.* accepts NOEXT while a bare * refuses README.TXT. At
// the end of a part ? may stand for no character, which is how A?.TXT matches A.TXT.
TEST(DosNames, WildcardsMatchAsDosFindDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.*", "README.TXT", true}, {"*.*", "NOEXT", true},     {"*.*", "..", true},
      {"*", "NOEXT", true},        {"*", "README.TXT", false}, {"*.TXT", "A.TXT", true},
      {"*.txt", "A.TXT", true},    {"*.TXT", "A.TX", false},   {"?.TXT", "A.TXT", true},
      {"?.TXT", "AB.TXT", false},  {"A?.TXT", "A.TXT", true},  {"R*M*.TXT", "README.TXT", true},
      {"README", "README.TXT", false}, {"README.TXT", "README.TXT", true}, {".", ".", true},
      {".", "..", false},          {"*.?", "A.B", true},       {"*.?", "A.BC", false},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
