#pragma once
// Where the configured directories lie on the host. The access rules, the
// start-up directory and the personal directory root protect the directory
// their DOS path named when the configuration was read, not a spelling: a
// DOS name can lead elsewhere later (a link, a renamed host entry), and a
// directory can be reached by more than one DOS path.

#include <string>
#include <string_view>

struct HostState;
namespace dos {
class Fs;
}

// Pins every configured directory that exists now; the others are pinned
// when they first appear.
void pin_configured_dirs(HostState& hs);

// The host directory *pin holds, or the one dos_path leads to now (which
// *pin then keeps); empty when it leads to no directory.
const std::string& pinned_dir(const dos::Fs& fs, std::string_view dos_path, std::string* pin);
