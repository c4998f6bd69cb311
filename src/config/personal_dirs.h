#pragma once
// Personal directories: every account at or above the personal level gets
// one under the personal root, named by its mail name.

#include <string>
#include <vector>

struct HostState;

// 0 when every entitled account has its directory (or personal directories
// are off); 1 after writing the problem into the abort message. The current
// drive stays; the boot directory is current again afterwards. With
// to_make, nothing is made: the missing directories are listed there, and
// one that could not be made (a file of its name) fails as it would.
int personal_dirs_prepare(HostState& hs, std::vector<std::string>* to_make = nullptr);
