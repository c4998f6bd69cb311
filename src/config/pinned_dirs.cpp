/*
 * Resolves configured DOS paths to host directories and keeps each result beside the setting or
 * rule it belongs to, where it stays unchanged until pin_configured_dirs clears it and resolves it
 * again.
 */
#include "config/pinned_dirs.h"

#include "dos/dosfs.h"
#include "machine/machine.h"
#include "state/host_state.h"

const std::string& pinned_dir(const dos::Fs& fs, std::string_view dos_path, std::string* pin) {
  // A path that leads to no directory yet leaves *pin empty, so a later call tries again.
  if (pin->empty() && !dos_path.empty() && fs.is_directory(dos_path)) {
    if (auto host = fs.host_path(dos_path)) *pin = std::move(*host);
  }
  return *pin;
}

void pin_configured_dirs(HostState& hs) {
  const dos::Fs& fs = *hs.machine->fs;
  hs.settings.startup_host_dir.clear();
  hs.settings.personal_root_host_dir.clear();
  pinned_dir(fs, hs.settings.startup_dir.view(), &hs.settings.startup_host_dir);
  pinned_dir(fs, hs.settings.personal_root.view(), &hs.settings.personal_root_host_dir);
  for (AccessRule& rule : hs.tables.access_rules) {
    rule.host_dir.clear();
    // Drive rules judge a letter, not a directory.
    if (rule.path.size() > 2) pinned_dir(fs, rule.path.view(), &rule.host_dir);
  }
}
