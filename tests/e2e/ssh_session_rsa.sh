#!/usr/bin/env bash
# The SSH caller of ssh_session.sh with the RSA host key and the group-14
# SHA-1 key exchange, which older terminal programs still speak.
exec bash "$2/tests/e2e/ssh_session.sh" "$1" "$2" \
  -o HostKeyAlgorithms=ssh-rsa -o KexAlgorithms=diffie-hellman-group14-sha1
