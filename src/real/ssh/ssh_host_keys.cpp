/*
 * Loads a directory's host keys into memory and makes those that are missing. open() walks a fixed
 * table of one Ed25519 and one RSA key: each is imported from its file, or generated and passed to
 * save_key(), which publishes it without overwriting a file already there. Accepted keys land in
 * keys_ with a type name and fingerprint, and the object owns their libssh handles until the
 * destructor or the next open() frees them.
 */
#include "real/ssh/ssh_host_keys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libssh/libssh.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// write() may take only part: of 10 bytes it can take 6, and the next pass sends the other 4. A
// result of 0 counts as failure, so the loop cannot spin.
bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// The key file appears whole or not at all: a start cut short must not
// leave a half key that the next start refuses. *other: another host
// starting at once on this directory saved its key first, and that one
// stands (a key already given to callers is never replaced).
bool save_key(ssh_key key, const std::string& dir, const std::string& path, bool* other, std::string* err) {
  *other = false;
  char* text = nullptr;
  if (ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text) != SSH_OK) {
    *err = path + ": cannot write the key";
    return false;
  }
  // A name of its own (mkstemp makes it 0600), then a second name that
  // must not exist yet.
  std::string tmp = path + ".XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  // The data are synced before the file gets its final name. The chain stops at the first failure,
  // so errno still belongs to that step.
  bool ok = fd >= 0 && write_all(fd, text, std::strlen(text)) && fsync(fd) == 0;
  if (!ok) *err = errno_text(tmp);
  if (fd >= 0 && ::close(fd) != 0 && ok) {
    ok = false;
    *err = errno_text(tmp);
  }
  ssh_string_free_char(text);
  // link() fails with EEXIST where rename() would replace the existing file.
  if (ok && ::link(tmp.c_str(), path.c_str()) != 0) {
    if (errno == EEXIST) {
      *other = true;
    } else {
      ok = false;
      *err = errno_text(path);
    }
  }
  // Drops only the temporary name; after a successful link the key lives on under path.
  if (fd >= 0) ::unlink(tmp.c_str());
  if (!ok) return false;
  if (*other) return true;
  // Syncing the directory makes the new name itself durable. Its result is ignored.
  if (int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    fsync(d);
    ::close(d);
  }
  return true;
}

std::string sha256_fingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  std::size_t len = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) != 0) return "";
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
  ssh_clean_pubkey_hash(&hash);
  std::string fp = text ? text : "";
  ssh_string_free_char(text);
  return fp;
}

}  // namespace

SshHostKeys::~SshHostKeys() {
  for (SshHostKey& k : keys_) ssh_key_free(k.key);
}

bool SshHostKeys::open(const std::string& dir, std::string* err, bool make) {
  for (SshHostKey& k : keys_) ssh_key_free(k.key);
  keys_.clear();
  if (make && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *err = errno_text(dir);
    return false;
  }
  struct Wanted {
    const char* file;
    ssh_keytypes_e type;
    int bits;
    const char* name;
  };
  const Wanted wanted[] = {{kEd25519File, SSH_KEYTYPE_ED25519, 0, "ED25519"},
                           {kRsaFile, SSH_KEYTYPE_RSA, kRsaBits, "RSA"}};
  for (const Wanted& w : wanted) {
    std::string path = dir + "/" + w.file;
    ssh_key key = nullptr;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      if (ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
        *err = path + ": not a key this host can read";
        return false;
      }
      if (ssh_key_type(key) != w.type) {
        ssh_key_free(key);
        *err = path + ": not an " + w.name + " key";
        return false;
      }
    } else if (errno != ENOENT) {
      *err = errno_text(path);
      return false;
    } else if (!make) {
      // Without make, a missing file is skipped, so open() can succeed with fewer keys or none.
      continue;
    } else {
      if (ssh_pki_generate(w.type, w.bits, &key) != SSH_OK) {
        *err = std::string("cannot make the ") + w.name + " host key";
        return false;
      }
      bool other = false;
      if (!save_key(key, dir, path, &other, err)) {
        ssh_key_free(key);
        return false;
      }
      // The key just generated is discarded for the one on disk, so both hosts present the same
      // key.
      if (other) {
        ssh_key_free(key);
        key = nullptr;
        if (ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
          *err = path + ": not a key this host can read";
          return false;
        }
      }
    }
    // From here keys_ owns the handle; if a later key fails, this one stays in the list.
    keys_.push_back(SshHostKey{key, w.name, sha256_fingerprint(key)});
  }
  return true;
}
