/*
 * Tries the places derived from the program's path in order, loads the first regular file among
 * them and asks its entry point for the module's table. load_door_module() keeps the outcome of
 * that one search, failure included, so later calls get the same answer whatever path they pass.
 */
#include "real/doors/door_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

std::vector<std::string> door_module_places(const std::string& program_path) {
  const std::size_t slash = program_path.find_last_of('/');
  if (slash == std::string::npos) return {};
  const std::string dir = program_path.substr(0, slash + 1);
  // "/opt/x/bin/host" gives "/opt/x/bin/corvalen-doors.so", then the same name in
  // "/opt/x/bin/../lib/corvalen/".
  return {dir + kDoorModuleFile, dir + "../lib/corvalen/" + kDoorModuleFile};
}

namespace {

const DoorModule* load(const std::string& program_path, std::string* err) {
  const std::vector<std::string> places = door_module_places(program_path);
  for (const std::string& place : places) {
    struct stat st {};
    if (stat(place.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Never unloaded: the doors it opens live as long as the host.
    void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A file that exists but does not load ends the search; the second place is not tried.
    if (handle == nullptr) {
      const char* why = dlerror();
      *err = why ? why : place + ": cannot be loaded";
      return nullptr;
    }
    auto entry = reinterpret_cast<DoorModuleEntry>(dlsym(handle, kDoorModuleEntry));
    const DoorModule* module = entry ? entry(CORVALEN_VERSION) : nullptr;
    if (module == nullptr) {
      *err = place + " is not this version's (" CORVALEN_VERSION ")";
      return nullptr;
    }
    return module;
  }
  *err = places.empty() ? std::string("the program's own place is not known")
                        : "not found at " + places.front() + " nor " + places.back();
  return nullptr;
}

}  // namespace

const DoorModule* load_door_module(const std::string& program_path, std::string* err) {
  static std::string failure;
  // Declared after failure, which load() fills while this is initialized.
  static const DoorModule* module = load(program_path, &failure);
  if (module == nullptr) *err = failure;
  return module;
}
