#pragma once
// The browser's door to the line: the page files it serves and the rules
// of its upgrade, with which every connection at its listener is answered
// (WebCall). The host listens and accepts the TCP connection itself.

#include <memory>
#include <string>

#include "real/vmodem/call_door.h"
#include "real/web/web_handshake.h"
#include "real/web/web_pages.h"
#include "real/web/web_session.h"

class WebDoor final : public CallDoor {
 public:
  // Reads the page files of page_dir. nullptr and *err when it cannot.
  static std::unique_ptr<WebDoor> open(const std::string& page_dir, const WebDoorRules& rules, std::string* err);
  // A door on pages given here (the tests' own).
  WebDoor(WebPages pages, WebDoorRules rules) : pages_(std::move(pages)), rules_(std::move(rules)) {}

  // A WebCall, which holds nothing of the line until its request is read;
  // the setup is not its concern.
  std::unique_ptr<DoorCall> answer(int fd, const std::string& peer, const DoorCallSetup& setup, std::int64_t now,
                                   std::string* err) override;

  const WebPages& pages() const { return pages_; }
  const WebDoorRules& rules() const { return rules_; }
  WebSessionOptions options;

 private:
  WebPages pages_;
  WebDoorRules rules_;
};

// Where the installed page files are, beside the program: share/corvalen/web
// under the program's directory (a build tree) or under its parent (an
// install's bin/). Empty when neither holds an index.html.
std::string web_installed_page_dir(const std::string& program_path);
