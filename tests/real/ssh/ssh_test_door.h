#pragma once
// The door the SSH tests answer with. Its keys live in the build tree and
// are made by the first test that needs them; every later test process
// loads them, so that only one pays for making an RSA key.

#include <dirent.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "real/ssh/ssh_door.h"

inline SshDoor& test_door() {
  static std::unique_ptr<SshDoor> door = [] {
    std::string err;
    auto d = SshDoor::open(CORVALEN_TEST_KEY_DIR, &err);
    if (!d) ADD_FAILURE() << err;
    return d;
  }();
  return *door;
}

inline int open_fds() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}
