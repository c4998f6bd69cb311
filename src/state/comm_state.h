#pragma once
// What comm/ keeps for the whole run and no other part of the host reads.
// It lives in HostState, below comm/ in the layers, hence here.

#include "state/deadline.h"

struct CommState {
  Deadline deadline;  // the one pending time limit (comm/timers.h)
};
