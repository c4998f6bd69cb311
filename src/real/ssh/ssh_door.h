#pragma once
// The SSH door to the line: the host's keys and the algorithms it offers,
// with which every SSH caller is answered (SshCall). The host listens and
// accepts the TCP connection itself, so that its refusals and throttles run
// before any cryptography.
//
// Besides what current clients prefer, the door keeps the older choices the
// terminal programs of the field still need: the RSA host key signed with
// SHA-1 (ssh-rsa), diffie-hellman-group14-sha1, the CBC ciphers and
// hmac-sha1. A client gets them only when it offers nothing better.

#include <memory>
#include <string>
#include <vector>

#include "real/ssh/ssh_host_keys.h"
#include "real/vmodem/call_door.h"

struct ssh_bind_struct;

class SshDoor final : public CallDoor {
 public:
  static constexpr const char* kKeyExchanges =
      "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,"
      "ecdh-sha2-nistp521,diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,"
      "diffie-hellman-group14-sha256,diffie-hellman-group14-sha1";
  static constexpr const char* kHostKeyAlgorithms = "ssh-ed25519,rsa-sha2-512,rsa-sha2-256,ssh-rsa";
  static constexpr const char* kCiphers =
      "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-gcm@openssh.com,"
      "aes256-ctr,aes192-ctr,aes128-ctr,aes256-cbc,aes192-cbc,aes128-cbc";
  static constexpr const char* kMacs =
      "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha2-256,hmac-sha2-512,"
      "hmac-sha1";

  // Loads the host keys from key_dir, making them at the first start
  // (SshHostKeys). nullptr and *err when it cannot.
  static std::unique_ptr<SshDoor> open(const std::string& key_dir, std::string* err);
  ~SshDoor() override;
  SshDoor(const SshDoor&) = delete;
  SshDoor& operator=(const SshDoor&) = delete;

  // Their types and fingerprints, for the host to print.
  const std::vector<SshHostKey>& host_keys() const { return keys_.keys(); }
  ssh_bind_struct* bind() const { return bind_; }
  // An SshCall, which sets up unseen within setup's limit.
  std::unique_ptr<DoorCall> answer(int fd, const std::string& peer, const DoorCallSetup& setup, std::int64_t now,
                                   std::string* err) override;

 private:
  SshDoor() = default;
  SshHostKeys keys_;
  ssh_bind_struct* bind_ = nullptr;
};
