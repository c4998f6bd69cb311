#pragma once
// The page files the web door serves: every regular file directly in the
// page directory, read once when the door opens, so that serving one is a
// copy and never a wait on the disk. Names are the URL's, "/" is
// index.html.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

struct WebPage {
  std::string type;  // Content-Type
  std::string body;
};

class WebPages {
 public:
  // The most one file may take, and all of them together.
  static constexpr std::size_t kFileRoom = 4 * 1024 * 1024;
  static constexpr std::size_t kAllRoom = 16 * 1024 * 1024;

  // false and *err when the directory cannot be read or holds no
  // index.html.
  bool load(const std::string& dir, std::string* err);
  void add(std::string name, WebPage page) { pages_[std::move(name)] = std::move(page); }
  // The page of a request's path, nullptr when there is none.
  const WebPage* find(std::string_view path) const;

 private:
  std::map<std::string, WebPage, std::less<>> pages_;
};

// The Content-Type of a file by its name's ending.
std::string web_content_type(std::string_view name);
