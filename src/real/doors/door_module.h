#pragma once
// The doors that need libssh, OpenSSL and wslay (the SSH door, the
// browser's) are built into a module of their own, corvalen-doors.so, which
// the program loads only when a door is asked for: a host without them
// never maps those libraries. The program and the module meet only here:
// the module's one C entry point gives this table of plain calls, and the
// doors it opens are the modem's CallDoors.

#include <memory>
#include <string>
#include <vector>

#include "real/vmodem/call_door.h"

class DoorModule {
 public:
  // The SSH door with its host keys from key_dir, made at the first start;
  // *key_lines gets each key's "TYPE FINGERPRINT". nullptr and *err when it
  // cannot.
  virtual std::unique_ptr<CallDoor> open_ssh(const std::string& key_dir, std::vector<std::string>* key_lines,
                                             std::string* err) const = 0;
  // For --check: the host keys there are in key_dir, none made, in a few
  // words ("host keys ..."), or why there are none.
  virtual std::string describe_ssh_keys(const std::string& key_dir) const = 0;

  // The browser's door on the page files of page_dir, calls from its own
  // page and the origins given, a forwarded address believed from the
  // proxies given. nullptr and *err when it cannot.
  virtual std::unique_ptr<CallDoor> open_web(const std::string& page_dir, const std::vector<std::string>& origins,
                                             const std::vector<std::string>& proxies, std::string* err) const = 0;
  // For --check: empty when page_dir holds the page files, else why not.
  virtual std::string check_web_pages(const std::string& page_dir) const = 0;
  // The installed page files beside the program at program_path; empty
  // when there are none.
  virtual std::string installed_web_pages(const std::string& program_path) const = 0;

 protected:
  ~DoorModule() = default;
};

// The module's file, and its entry point: given the program's version, the
// module's table, or nullptr when the module was built for another version
// (the table's form may differ).
inline constexpr char kDoorModuleFile[] = "corvalen-doors.so";
inline constexpr char kDoorModuleEntry[] = "corvalen_door_module";
extern "C" {
using DoorModuleEntry = const DoorModule* (*)(const char* version);
}
