#!/usr/bin/env bash
# check-layers passes on the tree and fails on each kind of forbidden
# include, added in turn to one scratch copy of src/.
set -euo pipefail
root=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$root/scripts/check-layers" "$root/src"
cp -r "$root/src" "$scratch/src"
fails_with() {  # file, include, expected text
  local file="$scratch/src/$1"
  cp "$file" "$file.orig"
  printf '#include "%s"\n' "$2" >>"$file"
  if out=$("$root/scripts/check-layers" "$scratch/src"); then
    echo "check-layers accepted $2 in $1" >&2
    exit 1
  fi
  grep -qF "$3" <<<"$out" || { echo "unexpected report: $out" >&2; exit 1; }
  mv "$file.orig" "$file"
}
fails_with services/logon.cpp real/tty/local_display.h "services/ may not include real/"
fails_with core/session.cpp wiring/host_machine.h "core/ may not include wiring/"
fails_with comm/modem.cpp services/menus.h "comm/ may not include services/"
fails_with real/vmodem/virtual_modem.cpp state/host_state.h "real/ may not include state/"
fails_with xfer/crc16.cpp base/records.h "xfer/ may not include base/"
echo "layers: every forbidden include caught"
