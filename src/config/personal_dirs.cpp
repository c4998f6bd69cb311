#include "config/personal_dirs.h"

#include <fmt/format.h>

#include "base/dos_text.h"
#include "platform/dosfs.h"
#include "platform/machine.h"
#include "state/abort_message.h"
#include "state/host_state.h"

int personal_dirs_prepare(HostState& hs) {
  if (hs.personal_root.empty()) return 0;
  dos::Fs& fs = *hs.machine->fs;
  if (!fs.change_dir(hs.personal_root.view())) {
    set_abort_message(hs, "Error accessing Personal directory area!");
    fs.change_dir(hs.boot_dir.view());
    return 1;
  }
  for (int i = 0; i < hs.user_count; ++i) {
    const UserAccount& user = hs.users[i];
    if (user.level < hs.personal_level) continue;
    static_assert(decltype(hs.personal_root)::capacity + 1 + decltype(user.mail_name)::capacity <=
                  decltype(hs.response)::capacity);
    (void)hs.response.assign(dos_path_join(hs.personal_root.view(), user.mail_name.view()));  // fits, as above
    if (!fs.change_dir(hs.response.view()) && !fs.make_dir(hs.response.view())) {
      set_abort_message(hs, fmt::format("Unable to access/create directory for {} {}", user.first_name.view(),
                                        user.last_name.view()));
      fs.change_dir(hs.boot_dir.view());
      return 1;
    }
  }
  fs.change_dir(hs.boot_dir.view());
  return 0;
}
