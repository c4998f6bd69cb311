#include "log/paths.h"

#include <string>

#include "state/host_state.h"

void boot_dir_path(const HostState& hs, std::string_view file_name, PathBuffer* out) {
  std::string path = hs.boot_dir.str();
  if (path.empty() || path.back() != '\\') path.push_back('\\');
  path.append(file_name);
  if (!out->assign(path)) out->clear();
}
