#pragma once
// The program's side of door_module.h: finds and loads corvalen-doors.so,
// once, from where this program was built or installed.

#include <string>
#include <vector>

#include "real/doors/door_module.h"

// Where the module may be, for the program at program_path (the program's
// own file, /proc/self/exe): beside it (a build tree), then in
// ../lib/corvalen under its directory (an install's bin/). Never the
// current directory nor a path from the environment.
std::vector<std::string> door_module_places(const std::string& program_path);

// The module's table, loaded at the first call and kept for the process's
// life; nullptr and *err (why, in a few words) when it cannot be loaded.
const DoorModule* load_door_module(const std::string& program_path, std::string* err);
