// The module's side of door_module.h: the SSH and web doors behind the
// table the program loads. Built into corvalen-doors.so only.
#include "real/doors/door_module.h"

#include <cstring>

#include "real/ssh/ssh_door.h"
#include "real/ssh/ssh_host_keys.h"
#include "real/web/web_door.h"

namespace {

// Holds no state of its own, so one const object can serve every caller; what a door needs is
// passed in with the call that opens it.
class Doors final : public DoorModule {
 public:
  std::unique_ptr<CallDoor> open_ssh(const std::string& key_dir, std::vector<std::string>* key_lines,
                                     std::string* err) const override {
    std::unique_ptr<SshDoor> door = SshDoor::open(key_dir, err);
    // On failure key_lines stays as the caller gave it, and the reason is left to what open() put
    // in *err.
    if (!door) return nullptr;
    for (const SshHostKey& k : door->host_keys()) key_lines->push_back(k.type + " " + k.fingerprint);
    return door;
  }

  std::string describe_ssh_keys(const std::string& key_dir) const override {
    SshHostKeys keys;
    std::string err;
    if (!keys.open(key_dir, &err, false)) return err;
    // A single key counts as an unfinished set: with 0 or 1 keys the answer is this text, and with
    // 2 the list below, joined as "host keys TYPE FINGERPRINT, TYPE FINGERPRINT".
    if (keys.keys().size() < 2) return "host keys made at the first start";
    std::string s;
    for (const SshHostKey& k : keys.keys()) s += (s.empty() ? "" : ", ") + k.type + " " + k.fingerprint;
    return "host keys " + s;
  }

  std::unique_ptr<CallDoor> open_web(const std::string& page_dir, const std::vector<std::string>& origins,
                                     const std::vector<std::string>& proxies, std::string* err) const override {
    return WebDoor::open(page_dir, WebDoorRules{origins, proxies}, err);
  }

  std::string check_web_pages(const std::string& page_dir) const override {
    WebPages pages;
    std::string err;
    return pages.load(page_dir, &err) ? "" : err;
  }

  std::string installed_web_pages(const std::string& program_path) const override {
    return web_installed_page_dir(program_path);
  }
};

}  // namespace

// C linkage and default visibility keep the name findable by dlsym(), so it must stay equal to
// kDoorModuleEntry. The table is static because the program keeps the pointer after the call
// returns.
extern "C" __attribute__((visibility("default"))) const DoorModule* corvalen_door_module(const char* version) {
  static const Doors doors;
  if (version == nullptr || std::strcmp(version, CORVALEN_VERSION) != 0) return nullptr;
  return &doors;
}
