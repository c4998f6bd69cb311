#pragma once
// The configured tables: accounts, access rules, external protocols and the
// one call event with its transfers. Sizes are characters, terminator apart.

#include <array>
#include <cstdint>
#include <string>

#include "base/bounded_text.h"

constexpr int kMaxUsers = 10;
constexpr int kMaxAccessRules = 25;
constexpr int kMaxProtocols = 6;
constexpr int kMaxCallTransfers = 5;

struct UserAccount {
  BoundedText<15> first_name;
  BoundedText<30> last_name;
  BoundedText<8> password;
  std::int16_t level = -1;
  BoundedText<8> mail_name;
};

struct AccessRule {
  BoundedText<62> path;
  std::int16_t level = -1;
  // The host directory the path named when it was read (config/pinned_dirs.h).
  std::string host_dir;
};

struct ExternalProtocol {
  BoundedText<35> name;  // shown in the protocol menu, a blank on each side
  BoundedText<8> download_batch;
  BoundedText<8> upload_batch;
};

struct CallTransfer {
  std::int16_t direction = -1;  // 0 send, 1 receive
  std::int16_t protocol = -1;   // 1 XModem/XModem-CRC, 2 1K-XModem
  BoundedText<63> path;
  BoundedText<75> file_name;
  std::int16_t overwrite = -1;
};

struct CallEvent {
  std::int16_t hour = -1;  // 99: at the first poll; -1 done or none; -2 bad
  std::int16_t minute = -1;
  std::int16_t last_transfer = -1;
  BoundedText<24> phone;
  BoundedText<15> first_name;
  BoundedText<30> last_name;
  BoundedText<8> password;
  std::int16_t redials = 0;
  std::array<CallTransfer, kMaxCallTransfers> transfers;
};
