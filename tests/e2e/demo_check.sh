#!/usr/bin/env bash
# The demo directory's configuration reads clean, and its personal
# directories are made for the entitled accounts.
set -euo pipefail
bin=$1 src=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp -r "$src/examples/demo/." "$dir"
cd "$dir"
out=$("$bin" --check </dev/null 2>&1)
grep -qxF "Configuration OK" <<<"$out" || { echo "$out"; exit 1; }
[ -d HOME/SYSOPOPE ] && [ -d HOME/ALICEMEM ] && [ ! -e HOME/GUESTCAL ]
echo ok
