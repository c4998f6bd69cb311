#pragma once
// What log/ keeps for the whole run and no other part of the host reads.
// It lives in HostState, below log/ in the layers, hence here.

#include <memory>

#include "dos/dosfs.h"

struct LogState {
  std::unique_ptr<dos::File> log_file;  // the open temporary log
};
