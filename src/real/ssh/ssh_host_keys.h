#pragma once
// The host's SSH identity: an Ed25519 and an RSA key in a directory the
// host keeps for itself. Each is made at the first start (mode 0600, written
// whole or not at all) and loaded afterwards; a key file that is there but
// does not load is an error, never replaced, for a new key would make every
// caller's client warn of an impostor.

#include <string>
#include <vector>

struct ssh_key_struct;

struct SshHostKey {
  ssh_key_struct* key = nullptr;  // owned by SshHostKeys
  std::string type;               // "ED25519", "RSA", as OpenSSH names them
  std::string fingerprint;        // "SHA256:..." as OpenSSH prints it
};

class SshHostKeys {
 public:
  static constexpr int kRsaBits = 3072;
  static constexpr const char* kEd25519File = "ssh_host_ed25519_key";
  static constexpr const char* kRsaFile = "ssh_host_rsa_key";

  SshHostKeys() = default;
  ~SshHostKeys();
  SshHostKeys(const SshHostKeys&) = delete;
  SshHostKeys& operator=(const SshHostKeys&) = delete;

  // Loads both keys from dir, making what is missing (and dir itself, mode
  // 0700, when it is not there). False and *err when it cannot. Without
  // make, nothing is written and a missing key is left out.
  bool open(const std::string& dir, std::string* err, bool make = true);
  // Ed25519 first, then RSA.
  const std::vector<SshHostKey>& keys() const { return keys_; }

 private:
  std::vector<SshHostKey> keys_;
};
