#include "services/operator_chat.h"

// Intentionally empty until the keyboard chat of the operator lands; the
// line input already rings the bell and clears the prompt around this call.
void operator_chat(HostState& /*hs*/) {}
