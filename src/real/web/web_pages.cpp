/*
 * Reads a directory's servable files into memory and looks them up by request path. load filters
 * by name and type, checks sizes before reading and needs an index.html; find then works on the
 * map alone, so a request's path never reaches the file system.
 */
#include "real/web/web_pages.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  // The length goes first, since the subtraction would wrap for a name shorter than tail.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A name the door serves: no hidden file, nothing that could climb.
bool servable_name(std::string_view name) {
  // The leading dot rules out "." and ".." as well as hidden files; the loop below rules out the
  // slash.
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string web_content_type(std::string_view name) {
  if (ends_with(name, ".html")) return "text/html; charset=utf-8";
  if (ends_with(name, ".js") || ends_with(name, ".mjs")) return "text/javascript; charset=utf-8";
  if (ends_with(name, ".css")) return "text/css; charset=utf-8";
  if (ends_with(name, ".png")) return "image/png";
  if (ends_with(name, ".svg")) return "image/svg+xml";
  if (ends_with(name, ".ico")) return "image/x-icon";
  if (ends_with(name, ".woff2")) return "font/woff2";
  if (ends_with(name, ".map") || ends_with(name, ".json")) return "application/json";
  if (ends_with(name, ".txt")) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

bool WebPages::load(const std::string& dir, std::string* err) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) {
    *err = "cannot read the page directory " + dir;
    return false;
  }
  std::size_t total = 0;
  while (dirent* e = readdir(d.get())) {
    std::string name = e->d_name;
    if (!servable_name(name)) continue;
    std::string path = dir + "/" + name;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // One file over a limit fails the whole load instead of being skipped: with 15 MiB held, a 2
    // MiB file passes kFileRoom but not kAllRoom.
    if (static_cast<std::size_t>(st.st_size) > kFileRoom || total + static_cast<std::size_t>(st.st_size) > kAllRoom) {
      *err = "the page file " + path + " is too large to serve";
      return false;
    }
    std::ifstream f(path, std::ios::binary);
    WebPage page{web_content_type(name), std::string(std::istreambuf_iterator<char>(f), {})};
    // A failed open sets failbit without eofbit and is caught here.
    if (!f.good() && !f.eof()) {
      *err = "cannot read the page file " + path;
      return false;
    }
    total += page.body.size();
    pages_[name] = std::move(page);
  }
  if (!pages_.count("index.html")) {
    *err = "no index.html in the page directory " + dir;
    return false;
  }
  return true;
}

const WebPage* WebPages::find(std::string_view path) const {
  if (path == "/") path = "/index.html";
  if (path.empty() || path.front() != '/') return nullptr;
  // The map's std::less<> compares string_views directly, so no string is built. A loaded name has
  // no slash, so "/a/b" finds no loaded page.
  auto it = pages_.find(path.substr(1));
  return it == pages_.end() ? nullptr : &it->second;
}

