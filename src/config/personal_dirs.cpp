#include "config/personal_dirs.h"

#include <fmt/format.h>

#include "base/dos_text.h"
#include "dos/dosfs.h"
#include "machine/machine.h"
#include "state/abort_message.h"
#include "state/host_state.h"

namespace {

// The directory is there, or is made (or, with to_make, listed as missing).
bool provide_dir(dos::Fs& fs, std::string_view path, std::vector<std::string>* to_make) {
  if (fs.change_dir(path)) return true;
  if (to_make == nullptr) return fs.make_dir(path);
  // What could not be made: a file of its name, or a name the DOS layer
  // cannot give (a character DOS refuses).
  if (fs.file_size(path) >= 0 || !fs.host_path(path)) return false;
  to_make->emplace_back(path);
  return true;
}

}  // namespace

int personal_dirs_prepare(HostState& hs, std::vector<std::string>* to_make) {
  if (hs.settings.personal_root.empty()) return 0;
  dos::Fs& fs = *hs.machine->fs;
  if (!fs.change_dir(hs.settings.personal_root.view())) {
    set_abort_message(hs, "Error accessing Personal directory area!");
    fs.change_dir(hs.boot_dir.view());
    return 1;
  }
  for (int i = 0; i < hs.tables.user_count; ++i) {
    const UserAccount& user = hs.tables.users[i];
    if (user.level < hs.settings.personal_level) continue;
    static_assert(decltype(hs.settings.personal_root)::capacity + 1 + decltype(user.mail_name)::capacity <=
                  decltype(hs.response)::capacity);
    (void)hs.response.assign(dos_path_join(hs.settings.personal_root.view(), user.mail_name.view()));  // fits, as above
    if (!provide_dir(fs, hs.response.view(), to_make)) {
      set_abort_message(hs, fmt::format("Unable to access/create directory for {} {}", user.first_name.view(),
                                        user.last_name.view()));
      fs.change_dir(hs.boot_dir.view());
      return 1;
    }
  }
  fs.change_dir(hs.boot_dir.view());
  return 0;
}
