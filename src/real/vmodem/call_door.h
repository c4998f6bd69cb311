#pragma once
// A door of the modem whose calls are door calls (door_call.h): the modem
// listens and accepts the TCP connection itself, so that its refusals and
// throttles run first, then hands the socket to the door, which makes the
// call of its protocol (SSH, the browser's WebSocket). The modem knows a
// door only by this; the doors themselves live in a module of their own
// (real/doors/door_module.h).

#include <cstdint>
#include <memory>
#include <string>

#include "real/vmodem/door_call.h"

struct DoorCallSetup {
  // From the accepted socket to the open call, for a door whose call sets
  // up unseen (SSH's key exchange, authentication and shell request).
  std::int64_t setup_limit_ms = 30000;
  // Not empty: the line is held. The caller is told this once its call
  // opens, then the call ends.
  std::string busy_text;
};

class CallDoor {
 public:
  virtual ~CallDoor() = default;
  // Takes over fd, a connected non-blocking socket, whatever happens: when
  // no call can begin it is closed, nullptr returned and *err set.
  virtual std::unique_ptr<DoorCall> answer(int fd, const std::string& peer, const DoorCallSetup& setup,
                                           std::int64_t now, std::string* err) = 0;
};
