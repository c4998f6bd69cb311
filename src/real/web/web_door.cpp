/*
 * Loads the pages once, then makes a WebCall for each accepted socket.
 */
#include "real/web/web_door.h"

#include <sys/stat.h>

#include "real/web/web_call.h"

std::unique_ptr<WebDoor> WebDoor::open(const std::string& page_dir, const WebDoorRules& rules, std::string* err) {
  WebPages pages;
  if (!pages.load(page_dir, err)) return nullptr;
  return std::make_unique<WebDoor>(std::move(pages), rules);
}

std::unique_ptr<DoorCall> WebDoor::answer(int fd, const std::string& peer, const DoorCallSetup&, std::int64_t now,
                                          std::string*) {
  // The call's session keeps references to this door's pages and rules, so the door must outlive
  // its calls.
  return std::make_unique<WebCall>(*this, fd, peer, now);
}

std::string web_installed_page_dir(const std::string& program_path) {
  // "/opt/bin/prog" gives "/opt/bin/"; without a slash npos + 1 wraps to 0, and dir is empty.
  std::string dir = program_path.substr(0, program_path.find_last_of('/') + 1);
  if (dir.empty()) dir = "./";
  for (const std::string& candidate : {dir + "share/corvalen/web", dir + "../share/corvalen/web"}) {
    struct stat st {};
    if (stat((candidate + "/index.html").c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return "";
}
