/*
 * Joins boot directory and file name, clearing the result when assign fails.
 */
#include "log/paths.h"

#include "base/dos_text.h"
#include "state/host_state.h"

void boot_dir_path(const HostState& hs, std::string_view file_name, PathBuffer* out) {
  if (!out->assign(dos_path_join(hs.boot_dir.view(), file_name))) out->clear();
}
