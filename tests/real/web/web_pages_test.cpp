// The page files the web door reads at start: the regular files directly
// in its directory, each with its type; never a hidden file or a
// directory's contents; no index.html, no door.

#include "real/web/web_pages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "real/web/web_door.h"

namespace {

// Gives a test its own scratch directory and removes it with all its contents when the test ends,
// even when an ASSERT leaves the test early.
struct PageDir {
  std::string dir;
  PageDir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/corvalen_pages_XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~PageDir() { std::system(("rm -rf '" + dir + "'").c_str()); }
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // test loads it. It makes no directories: "sub" must exist before "sub/inner.txt" can be
  // written.
  void file(const std::string& name, const std::string& body) { std::ofstream(dir + "/" + name) << body; }
};

TEST(WebPages, TheDirectorysOwnFilesAreServedWithTheirTypesAndNothingElse) {
  PageDir d;
  d.file("index.html", "<p>hi</p>");
  d.file("page.js", "x();");
  d.file("xterm.css", "a{}");
  d.file(".secret", "key");
  mkdir((d.dir + "/sub").c_str(), 0700);
  d.file("sub/inner.txt", "deep");
  WebPages p;
  std::string err;
  ASSERT_TRUE(p.load(d.dir, &err)) << err;
  // ASSERT, because the next line dereferences the result.
  ASSERT_NE(p.find("/"), nullptr);
  EXPECT_EQ(p.find("/")->body, "<p>hi</p>");
  EXPECT_EQ(p.find("/index.html")->type, "text/html; charset=utf-8");
  EXPECT_EQ(p.find("/page.js")->type, "text/javascript; charset=utf-8");
  EXPECT_EQ(p.find("/xterm.css")->type, "text/css; charset=utf-8");
  EXPECT_EQ(p.find("/.secret"), nullptr);
  EXPECT_EQ(p.find("/sub"), nullptr);
  EXPECT_EQ(p.find("/sub/inner.txt"), nullptr);
  // A lookup takes the path as a request writes it. Without the leading slash even a loaded file
  // is not found.
  EXPECT_EQ(p.find("page.js"), nullptr);
  EXPECT_EQ(p.find("/../index.html"), nullptr);
}

TEST(WebPages, WithoutAnIndexThereIsNoDoor) {
  PageDir d;
  d.file("page.js", "x();");
  WebPages p;
  std::string err;
  EXPECT_FALSE(p.load(d.dir, &err));
  EXPECT_NE(err.find("no index.html"), std::string::npos) << err;
  EXPECT_FALSE(p.load(d.dir + "/none", &err));
  EXPECT_EQ(WebDoor::open(d.dir, WebDoorRules{}, &err), nullptr);
}

TEST(WebPages, TheInstalledPagesAreFoundBesideTheProgramOrUnderItsParent) {
  PageDir d;
  mkdir((d.dir + "/bin").c_str(), 0700);
  mkdir((d.dir + "/share").c_str(), 0700);
  mkdir((d.dir + "/share/corvalen").c_str(), 0700);
  mkdir((d.dir + "/share/corvalen/web").c_str(), 0700);
  // The directory alone is not enough: the answer stays empty until index.html is in it.
  EXPECT_EQ(web_installed_page_dir(d.dir + "/bin/corvalen"), "");
  d.file("share/corvalen/web/index.html", "x");
  // The path is joined as text and not normalized, so the ".." stays in the expected value.
  EXPECT_EQ(web_installed_page_dir(d.dir + "/bin/corvalen"), d.dir + "/bin/../share/corvalen/web");
  EXPECT_EQ(web_installed_page_dir(d.dir + "/corvalen"), d.dir + "/share/corvalen/web");
}

}  // namespace
