#pragma once
// The file area's commands: C (change directory), L (list) and T (type a
// text file). Each reads its chained argument from the command line in
// hs.response.

struct HostState;

void change_directory(HostState& hs);
void list_directory(HostState& hs);
void type_file(HostState& hs);
