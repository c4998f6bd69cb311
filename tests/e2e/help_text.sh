#!/usr/bin/env bash
# --help names the program as it was started (its last path component, not
# the directory it lives in) and shows what each option's value looks like.
set -euo pipefail
bin=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- help:"; echo "$out"; exit 1; }

out=$("$bin" --help)
grep -qxF "Usage: corvalen [OPTIONS]" <<<"$out" || fail "the usage line does not name corvalen"
ln -s "$bin" "$work/bbs-host"
out=$("$work/bbs-host" --help)
grep -qxF "Usage: bbs-host [OPTIONS]" <<<"$out" || fail "the usage line does not name the program as started"

for want in "--drive X=DIR" "--line COMn=LINE|NUMBER=ADDR:PORT" "--call-log FILE" \
            "--throttle-failures N" "--throttle-window MINUTES" "--throttle-refusal MINUTES"; do
  grep -qF -- "$want" <<<"$out" || fail "no '$want'"
done
! grep -qwE 'TEXT|STRING' <<<"$out" || fail "a placeholder says only TEXT"
echo ok
