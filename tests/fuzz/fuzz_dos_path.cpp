// DOS paths and patterns from outside input: parsing, lookup and find must
// never crash nor name anything outside the drive.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "dos/dos_names.h"
#include "dos/dosfs.h"

namespace {

// Two links test the drive's edge: OUT leads to a sibling of the drive directory, while UP's ".."
// is taken from FILES and so comes back to the drive's own root.
struct Tree {
  std::string root;
  std::string drive;
  Tree() {
    char tmpl[] = "/tmp/fuzz-dosfs-XXXXXX";
    root = mkdtemp(tmpl);
    drive = root + "/c";
    for (const char* d : {"/c", "/c/FILES", "/c/FILES/Long Name Dir", "/out"}) {
      std::string p = root + d;
      mkdir(p.c_str(), 0700);
    }
    for (const char* f : {"/c/FILES/A.TXT", "/c/FILES/longfilename.text", "/out/SECRET"}) {
      if (std::FILE* fp = std::fopen((root + f).c_str(), "w")) std::fclose(fp);
    }
    (void)symlink((root + "/out").c_str(), (drive + "/OUT").c_str());
    (void)symlink("..", (drive + "/FILES/UP").c_str());
  }
};

// The byte after the prefix must be a slash: for root "/t/c", "/t/c/FILES" passes and "/t/cd" does
// not.
bool inside(const std::string& p, const std::string& root) {
  return p.compare(0, root.size(), root) == 0 && (p.size() == root.size() || p[root.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Tree tree;
  std::string input(reinterpret_cast<const char*>(data), size);
  // "FILES\nA.TXT" enters FILES, then looks up A.TXT; without a newline the second part is empty.
  std::string first = input.substr(0, input.find('\n'));
  std::string second = input.find('\n') == std::string::npos ? "" : input.substr(input.find('\n') + 1);

  dos::Fs fs(tree.drive);
  fs.change_dir(first);
  if (auto full = fs.full_path(second)) {
    if (full->size() > dos::kMaxPath) __builtin_trap();
  }
  if (auto host = fs.host_path(second)) {
    // realpath follows links, so the check judges where the name really lands; it gives null for a
    // path that does not exist, which is skipped.
    char* real = realpath(host->c_str(), nullptr);
    if (real != nullptr) {
      bool ok = inside(real, tree.drive);
      free(real);
      if (!ok) __builtin_trap();
    }
  }
  if (auto f = fs.open(second, dos::OpenMode::kRead, dos::FileKind::kText)) {
    std::string line;
    while (f->read_line(&line, 255)) {
    }
  }
  dos::FindState st;
  dos::DirEntry e;
  for (bool ok = fs.find_first(second, 0xFF, &st, &e); ok; ok = fs.find_next(&st, &e)) {
    // Twelve is the longest 8.3 name: eight characters, a dot and three more.
    if (e.name.empty() || e.name.size() > 12) __builtin_trap();
  }
  // Results are dropped here; these two calls need only return without crashing.
  dos::normalize_component(second, true);
  dos::wildcard_match(first, second);
  if (fs.current_dir().size() > dos::kMaxDirPath) __builtin_trap();
  return 0;
}
