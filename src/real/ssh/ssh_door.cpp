#include "real/ssh/ssh_door.h"

#include <libssh/libssh.h>
#include <libssh/server.h>

#include "real/ssh/ssh_call.h"

std::unique_ptr<SshDoor> SshDoor::open(const std::string& key_dir, std::string* err) {
  std::unique_ptr<SshDoor> door(new SshDoor);
  if (!door->keys_.open(key_dir, err)) return nullptr;
  door->bind_ = ssh_bind_new();
  if (!door->bind_) {
    *err = "cannot set up the SSH door";
    return nullptr;
  }
  ssh_bind b = door->bind_;
  // What the system's libssh configuration would say is not ours to follow:
  // the door offers what it names here, the same on every machine.
  bool no = false;
  int quiet = SSH_LOG_NOLOG;
  bool ok = ssh_bind_options_set(b, SSH_BIND_OPTIONS_PROCESS_CONFIG, &no) == SSH_OK &&
            ssh_bind_options_set(b, SSH_BIND_OPTIONS_LOG_VERBOSITY, &quiet) == SSH_OK &&
            ssh_bind_options_set(b, SSH_BIND_OPTIONS_KEY_EXCHANGE, kKeyExchanges) == SSH_OK &&
            ssh_bind_options_set(b, SSH_BIND_OPTIONS_HOSTKEY_ALGORITHMS, kHostKeyAlgorithms) == SSH_OK &&
            ssh_bind_options_set(b, SSH_BIND_OPTIONS_CIPHERS_C_S, kCiphers) == SSH_OK &&
            ssh_bind_options_set(b, SSH_BIND_OPTIONS_CIPHERS_S_C, kCiphers) == SSH_OK &&
            ssh_bind_options_set(b, SSH_BIND_OPTIONS_HMAC_C_S, kMacs) == SSH_OK &&
            ssh_bind_options_set(b, SSH_BIND_OPTIONS_HMAC_S_C, kMacs) == SSH_OK;
  // The door takes a copy of each key: the copy is the bind's from here on.
  for (const SshHostKey& k : door->keys_.keys()) {
    if (!ok) break;
    ssh_key copy = ssh_key_dup(k.key);
    ok = copy && ssh_bind_options_set(b, SSH_BIND_OPTIONS_IMPORT_KEY, copy) == SSH_OK;
    if (!ok) ssh_key_free(copy);
  }
  if (!ok) {
    *err = std::string("cannot set up the SSH door: ") + ssh_get_error(b);
    return nullptr;
  }
  return door;
}

SshDoor::~SshDoor() {
  if (bind_) ssh_bind_free(bind_);
}

std::unique_ptr<DoorCall> SshDoor::answer(int fd, const std::string&, const DoorCallSetup& setup, std::int64_t now,
                                          std::string* err) {
  SshCallOptions o;
  o.setup_limit_ms = setup.setup_limit_ms;
  o.busy_text = setup.busy_text;
  return SshCall::answer(*this, fd, o, now, err);
}
