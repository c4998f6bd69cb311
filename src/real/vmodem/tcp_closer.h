#pragma once
// Hanging up a TCP call without losing its last words. A socket closed while
// the caller's bytes sit unread in it is reset, and a reset can throw away
// what we wrote just before (the goodbye text, the "line is busy" notice). So
// a socket being hung up sends what is pending at once, shuts its sending
// side, and then lingers, reading and discarding until the far end closes
// too, or a few seconds pass. At most a few sockets linger: when more come,
// the one that has lingered longest and already said everything is closed
// early, after what it has received so far is read away.

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "real/vmodem/byte_queue.h"

class TcpCloser {
 public:
  static constexpr std::size_t kMaxLingering = 8;
  static constexpr std::int64_t kLingerMs = 5000;

  ~TcpCloser();
  // Takes over fd and the bytes still to send.
  void hand_over(int fd, ByteQueue pending, std::int64_t now);
  void add_poll_fds(std::vector<pollfd>* fds) const;
  void service(const std::vector<pollfd>& fds, std::int64_t now);
  std::int64_t next_wakeup_ms() const;
  std::size_t lingering() const { return sockets_.size(); }

 private:
  struct Lingering {
    int fd;
    ByteQueue pending;
    std::int64_t until;
    bool shut;
  };
  // Sends what the socket takes of the pending bytes and shuts the sending
  // side once all are out. False when the socket failed.
  static bool say_goodbye(Lingering& l);
  std::vector<Lingering> sockets_;
};
